#include "mailhandoff.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const QString Program = QStringLiteral("xdg-email");
const QString FolderPrefix = QStringLiteral("ruvanta-mail-");

std::unique_ptr<QTemporaryDir> &folder()
{
    static std::unique_ptr<QTemporaryDir> made;
    return made;
}

// Hand-offs started and not failed: their mail program may still read the
// folder's files, so it must stay.
std::atomic<int> handOffs{0};

// Runs in the child between fork and exec: the mail program and whatever it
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

QStringList MailSender::arguments(const QString &subject, const QString &message, const QStringList &files)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                     message};
    for (const QString &file : files)
        args << QStringLiteral("--attach") << file;
    return args;
}

void MailSender::SendSingleFileToEmail(QString subject, QString message, QString file, Done done)
{
    start(arguments(subject, message, {file}), std::move(done));
}

void MailSender::SendDoubleFileToEmail(QString subject, QString message, QString fileA, QString fileB,
                                       Done done)
{
    start(arguments(subject, message, {fileA, fileB}), std::move(done));
}

QString MailSender::attachmentFolder()
{
    std::unique_ptr<QTemporaryDir> &made = folder();
    if (!made || !made->isValid()) {
        made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + FolderPrefix +
                                               QStringLiteral("XXXXXX"));
        made->setAutoRemove(false);
    }
    return made->isValid() ? made->path() : QString();
}

void MailSender::removeStaleFolders(const QDateTime &before)
{
    const QDir temp(QDir::tempPath());
    const QFileInfoList entries =
        temp.entryInfoList({FolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // The temporary folder is shared: only our own real folders go, never
        // what a link points at.
        if (entry.isSymLink() || entry.ownerId() != ::getuid() || entry.lastModified() >= before)
            continue;
        QDir(entry.filePath()).removeRecursively();
    }
}

void MailSender::removeUnusedFolder()
{
    std::unique_ptr<QTemporaryDir> &made = folder();
    if (made && made->isValid() && handOffs == 0)
        made->remove();
    made.reset();
}

void MailSender::start(const QStringList &args, Done done)
{
    ++handOffs;
    auto *process = new QProcess;
    process->setProgram(Program);
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier(dropCapabilities);
    auto report = std::make_shared<Done>(std::move(done));
    auto finish = [process, report](bool ok, const QString &error) {
        if (!ok)
            --handOffs;
        if (*report)
            (*report)(ok, error);
        *report = nullptr;
        process->deleteLater();
    };
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
            // A crash or a failed start: no finished() follows a failed start.
            if (error == QProcess::FailedToStart)
                finish(false,
                       QObject::tr("%1 could not be started: %2").arg(Program, process->errorString()));
        });
    QObject::connect(
        process, &QProcess::finished, process, [process, finish](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::CrashExit) {
                finish(false, QObject::tr("%1 ended abnormally").arg(Program));
                return;
            }
            if (exitCode != 0) {
                const QString output = QString::fromLocal8Bit(process->readAll()).trimmed();
                QString error = QObject::tr("%1 ended with exit status %2").arg(Program).arg(exitCode);
                if (!output.isEmpty())
                    error += QStringLiteral(" (") + output + QStringLiteral(")");
                finish(false, error);
                return;
            }
            finish(true, QString());
        });
    process->start();
}
