/*
 * Moves the calling process into new network and mount namespaces, brings its own loopback up, and
 * bind-mounts temporary files over /etc/hosts and /etc/resolv.conf. The steps run in order and
 * stop at the first failure; the failing step and its errno text then go to `why` when it is
 * given.
 */
#include "privatenameservice.h"

#include <cerrno>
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

// Always returns false, so callers can write `return fail(...)` or `ok || fail(...)`; it reads
// errno, so it must run right after the failed call.
bool fail(QString *why, const char *step)
{
    if (why)
        *why = QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(strerror(errno)));
    return false;
}

// Writes `text` to a new temporary file and binds it over `target`.
bool bindText(const char *target, const QByteArray &text, QString *why)
{
    char path[] = "/tmp/ruvanta-ns-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return fail(why, "mkstemp");
    const bool written = write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    close(fd);
    if (!written) {
        unlink(path);
        return fail(why, "write");
    }
    const bool bound = mount(path, target, nullptr, MS_BIND, nullptr) == 0;
    // The mount keeps the file alive; nothing is left behind on exit.
    unlink(path);
    return bound || fail(why, target);
}

bool loopbackUp(QString *why)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(why, "socket");
    ifreq request{};
    // The request was zeroed, so copying at most IFNAMSIZ - 1 bytes leaves a terminating zero.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that setting IFF_UP keeps all the others.
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return up || fail(why, "loopback up");
}

} // namespace

bool enterPrivateNameService(const QByteArray &hostsText, QString *why, const QByteArray &resolverOptions)
{
    if (geteuid() != 0) {
        if (why)
            *why = QStringLiteral("needs root");
        return false;
    }
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return fail(why, "unshare");
    // Without recursively private mounts, the bind mounts below could propagate back into the
    // parent's mount namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail(why, "private mounts");
    return loopbackUp(why) && bindText("/etc/hosts", hostsText, why) &&
           bindText("/etc/resolv.conf", "nameserver 127.0.0.1\noptions " + resolverOptions + "\n", why);
}
