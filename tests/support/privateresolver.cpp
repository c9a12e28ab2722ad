#include "privateresolver.h"

#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QString failureText;

// Unlike a null-tolerant helper, `error` must not be null here.
bool fail(QString *error, const char *what)
{
    *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(strerror(errno)));
    return false;
}

bool loopbackUp(QString *error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(error, "socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP;
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // fail runs before close so that it reports the errno of the ioctl that failed.
    if (!ok)
        fail(error, "bringing lo up");
    close(fd);
    return ok;
}

} // namespace

bool enterPrivateResolver(QString *error)
{
    if (geteuid() != 0) {
        *error = QStringLiteral("needs root for its own network namespace");
        return false;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return fail(error, "unshare");
    // Keep the bind mount below out of the parent's mount namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(error, "making / private");
    if (!loopbackUp(error))
        return false;

    // Short time-outs: a test of a silent server should not wait long.
    char path[] = "/tmp/ruvanta-resolv-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return fail(error, "mkstemp");
    static const char conf[] = "nameserver 127.0.0.1\noptions timeout:2 attempts:1\n";
    // sizeof conf - 1 leaves out the string's terminating zero.
    const bool written = write(fd, conf, sizeof conf - 1) == ssize_t(sizeof conf - 1);
    close(fd);
    const bool mounted = written && mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    // errno is kept across unlink so that fail reports the write or mount error, not one from
    // unlink.
    const int savedErrno = errno;
    unlink(path); // the mount keeps the file alive
    errno = savedErrno;
    if (!mounted)
        return fail(error, "binding /etc/resolv.conf");
    return true;
}

void setPrivateResolverFailure(const QString &failure)
{
    failureText = failure;
}

QString privateResolverFailure()
{
    return failureText;
}
