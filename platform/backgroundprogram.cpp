#include "backgroundprogram.h"

#include <QObject>
#include <QProcess>
#include <memory>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Runs in the child between fork and exec: the program and whatever it
// starts get none of the capabilities this process keeps for raw sockets,
// whatever a later change does to the inheritable or ambient sets. Only
// async-signal-safe calls here.
void dropCapabilities()
{
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, data);
}

} // namespace

namespace BackgroundProgram
{

void run(const QString &program, const QStringList &args, Done done)
{
    // No parent: a window closing must not kill the program it started.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier(dropCapabilities);
    auto report = std::make_shared<Done>(std::move(done));
    auto finish = [process, report](bool ok, const QString &error) {
        if (*report)
            (*report)(ok, error);
        *report = nullptr;
        process->deleteLater();
    };
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, program, finish](QProcess::ProcessError error) {
            // A crash or a failed start: no finished() follows a failed start.
            if (error == QProcess::FailedToStart)
                finish(false,
                       QObject::tr("%1 could not be started: %2").arg(program, process->errorString()));
        });
    QObject::connect(process, &QProcess::finished, process,
                     [process, program, finish](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::CrashExit) {
                             finish(false, QObject::tr("%1 ended abnormally").arg(program));
                             return;
                         }
                         if (exitCode != 0) {
                             const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
                             QString error =
                                 QObject::tr("%1 ended with exit status %2").arg(program).arg(exitCode);
                             if (!output.isEmpty())
                                 error += QStringLiteral(" (") + output + QStringLiteral(")");
                             finish(false, error);
                             return;
                         }
                         finish(true, QString());
                     });
    process->start();
}

} // namespace BackgroundProgram
