// The window's start time from launch: the program installed by its install
// rules (set-user-ID root) into a fresh prefix, started by a plain user on
// the offscreen platform, timed until its first window is shown and its main
// thread waits in the event loop, then ended. With --peer BUILD_FOLDER the
// program of another build folder (an earlier version) is installed beside
// it and started in turn with it, and the ratio of the medians is printed
// (goal: at most 1.10).
// Needs root; run through bench/run_bench.sh --startup [--runs N] [--peer BUILD_FOLDER].
#include "benchstats.h"
#include "plainuser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace
{

struct Installed {
    QString name;
    QString program;        // what the user starts
    std::vector<double> ms; // one start each
};

bool install(const QString &buildFolder, const QString &prefix)
{
    QProcess cmake;
    cmake.start(QStringLiteral(RUVANTA_CMAKE), {"--install", buildFolder, "--prefix", prefix});
    if (!cmake.waitForFinished(300000) || cmake.exitCode() != 0) {
        std::fprintf(stderr, "cannot install %s: %s\n", qPrintable(buildFolder),
                     cmake.readAllStandardError().constData());
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window is up: the main thread waits in the event loop, which it
// enters once the first window is shown. That wait is a poll on the event
// dispatcher's wake-up eventfd (earlier waits on connecting sockets are not).
bool windowShown(qint64 pid)
{
    const QList<QByteArray> call = readFile(QString("/proc/%1/syscall").arg(pid)).split(' ');
    if (call.size() < 3 || (call[0] != "7" && call[0] != "271")) // poll, ppoll
        return false;
    bool ok = false;
    const qint64 fds = call[1].toLongLong(&ok, 16);
    QFile memory(QString("/proc/%1/mem").arg(pid));
    if (!ok || !memory.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !memory.seek(fds))
        return false;
    const QByteArray first = memory.read(sizeof(int));
    if (first.size() != sizeof(int))
        return false;
    int fd = 0;
    std::memcpy(&fd, first.constData(), sizeof fd);
    return QFile::symLinkTarget(QString("/proc/%1/fd/%2").arg(pid).arg(fd)).endsWith("[eventfd]");
}

// One start; ms until the window is shown, or a negative value.
double startOnce(const PlainUser &user, const SetuidFolder &folder, const QString &program)
{
    QProcess started;
    started.setProcessEnvironment(folder.environment("offscreen"));
    const QStringList command = user.wrap({program});
    QElapsedTimer timer;
    timer.start();
    started.start(command.first(), command.mid(1));
    if (!started.waitForStarted())
        return -1;
    const qint64 pid = started.processId();
    while (started.state() == QProcess::Running && !windowShown(pid) && timer.elapsed() < 120000)
        QThread::usleep(200);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const bool shown = started.state() == QProcess::Running && windowShown(pid);
    ::kill(pid_t(pid), SIGKILL);
    started.waitForFinished(30000);
    if (!shown)
        std::fprintf(stderr, "%s did not show its window: %s\n", qPrintable(program),
                     started.readAllStandardError().constData());
    return shown ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int runs = argument(arguments, "--runs", 15);
    const int peerAt = int(arguments.indexOf("--peer"));
    if (geteuid() != 0) {
        std::fprintf(stderr, "needs root: installs set-user-ID root and starts as another user\n");
        return 2;
    }
    const PlainUser user;
    const SetuidFolder folder(user);
    if (!folder.isValid()) {
        std::fprintf(stderr, "no folder that honours the set-user-ID bit\n");
        return 2;
    }
    // No update check and no lookups: nothing leaves the machine, and the
    // start does no network waits.
    if (!folder.writeOfflineSettings(user))
        return 2;

    std::vector<Installed> programs;
    programs.push_back({"this build", folder.path() + "/this/bin/ruvanta", {}});
    if (!install(QStringLiteral(RUVANTA_BINARY_DIR), folder.path() + "/this"))
        return 1;
    if (peerAt >= 0 && peerAt + 1 < arguments.size()) {
        programs.push_back({"peer " + arguments[peerAt + 1], folder.path() + "/peer/bin/ruvanta", {}});
        if (!install(arguments[peerAt + 1], folder.path() + "/peer"))
            return 1;
    }

    // One start of each to warm the page cache, then turns.
    for (Installed &p : programs)
        startOnce(user, folder, p.program);
    int failed = 0;
    for (int run = 0; run < runs; ++run)
        for (Installed &p : programs) {
            const double ms = startOnce(user, folder, p.program);
            if (ms < 0)
                ++failed;
            else
                p.ms.push_back(ms);
        }

    for (const Installed &p : programs)
        std::printf("%-40s median %7.1f ms to the first window (%zu starts)\n", qPrintable(p.name),
                    median(p.ms), p.ms.size());
    if (programs.size() == 2 && median(programs[1].ms) > 0)
        std::printf("ratio this/peer: %.3f (goal: at most 1.10)\n",
                    median(programs[0].ms) / median(programs[1].ms));
    if (failed)
        std::printf("%d starts did not show a window\n", failed);
    return failed ? 1 : 0;
}
