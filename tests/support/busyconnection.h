// Someone else's connection between the client and the target of a
// namespace network, busy while it lives: a TCP connection (or a UDP flow)
// from the client to a server on the target, both ends sending small
// chunks to each other all the time on a thread of its own. Tests of what
// a trace must never show aim their traces at it.
#pragma once

#include "netnsnetwork.h"

#include <atomic>
#include <cstdint>
#include <thread>

class BusyConnection
{
public:
    // `type` is SOCK_STREAM or SOCK_DGRAM; the target's end listens on
    // `serverPort`, the client's end takes `clientPort` (0: a port of the
    // system's choice).
    BusyConnection(NetnsNetwork &net, int type, int serverPort, int clientPort = 0);
    ~BusyConnection();
    BusyConnection(const BusyConnection &) = delete;
    BusyConnection &operator=(const BusyConnection &) = delete;

    bool isUp() const { return m_thread.joinable(); }
    int localPort() const { return m_localPort; }
    int remotePort() const { return m_remotePort; }
    // Bytes both ends have received so far.
    uint64_t exchanged() const { return m_exchanged.load(); }

private:
    bool connectTcp(NetnsNetwork &net);
    bool connectUdp(NetnsNetwork &net);
    void exchange();

    int m_type;
    int m_client = -1, m_server = -1, m_listener = -1;
    int m_localPort = -1, m_remotePort, m_clientPort;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_exchanged{0};
    std::thread m_thread;
};
