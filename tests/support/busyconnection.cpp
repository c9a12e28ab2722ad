#include "busyconnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr size_t chunk = 200;
// Each end sends a chunk this often: hundreds of segments a second.
constexpr int tickMs = 2;

struct sockaddr_in addressOf(const QString &dotted, int port)
{
    struct sockaddr_in a {
    };
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, dotted.toLatin1().constData(), &a.sin_addr);
    return a;
}

int portOf(int fd)
{
    struct sockaddr_in a {
    };
    socklen_t size = sizeof a;
    return getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0 ? ntohs(a.sin_port) : -1;
}

bool bindTo(int fd, const QString &dotted, int port)
{
    const struct sockaddr_in a = addressOf(dotted, port);
    return bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
}

bool connectTo(int fd, const QString &dotted, int port)
{
    const struct sockaddr_in a = addressOf(dotted, port);
    return connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
}

} // namespace

BusyConnection::BusyConnection(NetnsNetwork &net, int type, int serverPort, int clientPort)
    : m_type(type), m_remotePort(serverPort), m_clientPort(clientPort)
{
    if (!(type == SOCK_STREAM ? connectTcp(net) : connectUdp(net)))
        return;
    m_localPort = portOf(m_client);
    m_thread = std::thread([this]() { exchange(); });
}

BusyConnection::~BusyConnection()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_client, m_server, m_listener})
        if (fd >= 0)
            close(fd);
}

bool BusyConnection::connectTcp(NetnsNetwork &net)
{
    // The server goes on listening, as servers do.
    m_listener = net.socketIn(net.targetNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_client = net.socketIn(net.clientNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool up = m_listener >= 0 && m_client >= 0 && bindTo(m_listener, net.targetAddress(), m_remotePort) &&
              listen(m_listener, 16) == 0 && (m_clientPort == 0 || bindTo(m_client, net.clientAddress(), m_clientPort)) &&
              connectTo(m_client, net.targetAddress(), m_remotePort);
    if (up)
        m_server = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    up = up && m_server >= 0;
    // Small segments, each on its own: many of them on the wire.
    const int on = 1;
    for (int fd : {m_client, m_server})
        if (fd >= 0)
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return up;
}

bool BusyConnection::connectUdp(NetnsNetwork &net)
{
    m_server = net.socketIn(net.targetNode(), AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_client = net.socketIn(net.clientNode(), AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Each end connected to the other: a flow as a client and its server keep it.
    return m_server >= 0 && m_client >= 0 && bindTo(m_server, net.targetAddress(), m_remotePort) &&
           (m_clientPort == 0 || bindTo(m_client, net.clientAddress(), m_clientPort)) &&
           connectTo(m_client, net.targetAddress(), m_remotePort) &&
           connectTo(m_server, net.clientAddress(), portOf(m_client));
}

void BusyConnection::exchange()
{
    const char data[chunk] = {};
    char sink[64 * 1024];
    auto next = std::chrono::steady_clock::now();
    while (!m_stop) {
        // A chunk each way per tick, however fast the other end answers.
        if (std::chrono::steady_clock::now() >= next) {
            next += std::chrono::milliseconds(tickMs);
            for (int fd : {m_client, m_server}) {
                // A full buffer or a datagram refused on the way: the next tick tries again.
                (void)!send(fd, data, sizeof data, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
        for (int fd : {m_client, m_server}) {
            ssize_t got;
            while ((got = recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0)
                m_exchanged += uint64_t(got);
        }
        struct pollfd wait[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
        poll(wait, 2, tickMs);
    }
}
