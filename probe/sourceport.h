// The source port of a trace in the probe helper. A trace sends from a
// port no other socket of this host uses, so that nothing it sends falls
// into another connection and nothing it captures belongs to one; while it
// runs it holds the port, where it may bind it, so that none takes it.
#pragma once

#include <cstdint>

// Whether a socket of this host (of the calling thread's network
// namespace) uses `port` for `protocol` (IPPROTO_TCP or IPPROTO_UDP) on
// `address` (network order) or on every address, listening, connected or
// closing; a socket bound only to another address does not count, nor do
// the holds of this process's own traces.
bool probe_port_in_use(int protocol, uint32_t address, int port);

// A trace's hold on its source port, released with the object. Traces of
// this process may share a port: they are one user's.
class ProbeSourcePort
{
public:
    ProbeSourcePort() = default;
    ~ProbeSourcePort();
    ProbeSourcePort(const ProbeSourcePort &) = delete;
    ProbeSourcePort &operator=(const ProbeSourcePort &) = delete;

    // Takes the port: false when another socket uses it. The hold is a
    // socket bound to it that changes nothing on the wire: a TCP socket
    // that neither listens nor connects (segments to the port are reset as
    // before), a UDP socket connected to itself (datagrams to the port are
    // refused as before). A port this process may not bind is only checked.
    bool claim(int protocol, uint32_t address, int port);
    void release();

private:
    int m_protocol = 0;
    uint32_t m_address = 0;
    int m_port = -1;
};
