#include "rvtlogger.h"

#include "logfolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<int> RVTLogger::LogLevel{0};

namespace
{

std::atomic<RVTLogger::Clock> clockOverride{nullptr};

// One line at a time from every thread, so that lines never interleave.
QMutex writeMutex;

int openLog(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW: a symbolic link planted under the log name must not make us
    // append to some other file; O_NONBLOCK: a FIFO there must not hang us.
    // Traces are the user's private data: readable by the user alone.
    return ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

void RVTLogger::setClock(Clock clock)
{
    clockOverride.store(clock);
}

void RVTLogger::WriteToLog(int level, const QString &text)
{
    if (level > LogLevel.load(std::memory_order_relaxed))
        return;

    const Clock clock = clockOverride.load();
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    const QString folder = Platform::logFolder();
    const QString path = folder + QStringLiteral("ruvix") + now.date().toString(QStringLiteral("yyyyMMdd")) +
                         QStringLiteral(".log");
    const QByteArray line =
        (now.toString(Qt::TextDate) + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8();

    QMutexLocker lock(&writeMutex);
    int fd = openLog(path);
    if (fd < 0 && errno == ENOENT) {
        // The user's state folder need not exist yet on a fresh account.
        QDir().mkpath(folder);
        fd = openLog(path);
    }
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A day's log that an earlier version left open to others closes now.
        if ((info.st_mode & 077) && info.st_uid == ::geteuid())
            ::fchmod(fd, 0600);
        writeAll(fd, line);
    }
    ::close(fd);
}
