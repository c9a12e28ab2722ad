// A TCP listener inside the target namespace of a namespace network, so
// that probes to its port meet an open port; closed with the object.
#ifndef RUVANTA_TESTS_ENGINE_TARGETLISTENER_H
#define RUVANTA_TESTS_ENGINE_TARGETLISTENER_H

#include "netnsnetwork.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct TargetListener {
    int fd = -1;
    TargetListener(NetnsNetwork &net, int port)
    {
        fd = net.socketIn(net.targetNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        struct sockaddr_in address {
        };
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~TargetListener()
    {
        if (fd >= 0)
            close(fd);
    }
    TargetListener(const TargetListener &) = delete;
    TargetListener &operator=(const TargetListener &) = delete;
};

#endif
