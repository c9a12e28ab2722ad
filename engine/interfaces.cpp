// Interface discovery: the interface that routes to the target, the name of
// the interface owning an address and the address of a named interface.
// getifaddrs() lists the interfaces of the calling thread's network
// namespace; no socket is kept between calls, so traces running in
// different namespaces never see each other's interfaces.
#include "interfaces.h"
#include "veltinternal.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

char *velt_getifname(struct in_addr address)
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return nullptr;
    char *name = nullptr;
    for (const struct ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_name)
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        if (in->sin_addr.s_addr == address.s_addr) {
            // An alias label ("eth0:1") is not a device the capture can open.
            name = strndup(i->ifa_name, strcspn(i->ifa_name, ":"));
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

struct in_addr velt_getifaddr(const char *name)
{
    struct in_addr address;
    address.s_addr = INADDR_NONE;
    struct ifaddrs *list = nullptr;
    if (!name || getifaddrs(&list) != 0)
        return address;
    for (const struct ifaddrs *i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && i->ifa_name &&
            strcmp(i->ifa_name, name) == 0) {
            address = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

char *velt_getifforremote(_velt_session_params *s, const char *target_text)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        velt_error(s, ERR_IFACE_SOCKET);
        return nullptr;
    }
    // Connecting a UDP socket sends nothing; it only asks the routing table
    // which source address would be used.
    struct sockaddr_in to {
    };
    to.sin_family = AF_INET;
    to.sin_addr = get_address(s, target_text);
    to.sin_port = htons(uint16_t(32525 + velt_random(s) % 33010));
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        velt_error(s, ERR_IFACE_CONNECT);
        close(fd);
        return nullptr;
    }
    struct sockaddr_in local {
    };
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0) {
        velt_error(s, ERR_IFACE_GETSOCKNAME);
        close(fd);
        return nullptr;
    }
    close(fd);
    return velt_getifname(local.sin_addr);
}
