// A TCP listener inside one node of a namespace network (the target unless
// named), so that probes to its port meet an open port; closed with the
// object.
#pragma once

#include "netnsnetwork.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct TcpListener {
    int fd = -1;
    TcpListener(NetnsNetwork &net, int port) : TcpListener(net, net.targetNode(), port) {}
    TcpListener(NetnsNetwork &net, int node, int port)
    {
        fd = net.socketIn(node, AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    ~TcpListener()
    {
        if (fd >= 0)
            close(fd);
    }
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;
};
