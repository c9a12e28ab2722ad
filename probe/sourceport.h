// The source port of a trace in the probe helper. A trace sends from a
// port no other socket of this host uses, so that nothing it sends falls
// into another connection and nothing it captures belongs to one; while it
// runs it holds the port, where it may bind it, so that none takes it. A
// TCP port that only listening sockets use is the exception: replies to
// TCP probes are told apart by the probes' own numbers, and the listeners
// take no segment of a connection they did not accept.
//
// Every claim checks the port again, whoever used it before: the kernel
// does, refusing the hold's bind to a port another socket uses; where the
// helper may not hold the port (below 1024, or a TCP port of listeners),
// the host's socket tables tell. The check fails closed: what cannot be
// told (a table that cannot be read, a hold that cannot be made) refuses
// the trace.
#pragma once

#include <cstdint>
#include <string>

// How the sockets of this host use a port, besides this process's holds.
enum class ProbePortUse {
    Free,
    ListenersOnly, // TCP sockets listening on it, and nothing else
    InUse,
};

// How sockets of this host (of the calling thread's network namespace) use
// `port` for `protocol` (IPPROTO_TCP or IPPROTO_UDP) on `address` (network
// order) or on every address, listening, connected or closing; a socket
// bound only to another address does not count, nor do the holds of this
// process's own traces. False with the reason in `why` when that cannot be
// told.
bool probe_port_use(int protocol, uint32_t address, int port, ProbePortUse *use, std::string *why);

// A trace's hold on its source port, released with the object. Traces of
// this process may share a port: they are one user's, and their replies
// are told apart by their probes' own numbers.
class ProbeSourcePort
{
public:
    enum Claim { Claimed, InUse, Unsure };

    ProbeSourcePort() = default;
    ~ProbeSourcePort();
    ProbeSourcePort(const ProbeSourcePort &) = delete;
    ProbeSourcePort &operator=(const ProbeSourcePort &) = delete;

    // Takes the port for a trace; otherwise says why in `refusal`, a
    // sentence for the user without its full stop. The hold is a socket
    // bound to the port that changes nothing on the wire: a TCP socket that
    // neither listens nor connects (segments to the port are reset as
    // before), a UDP socket connected to itself (datagrams to the port are
    // refused as before). A port below 1024, which this process may not
    // bind, and a TCP port of listeners alone are only checked.
    Claim claim(int protocol, uint32_t address, int port, std::string *refusal);
    void release();

private:
    int m_protocol = 0;
    uint32_t m_address = 0;
    int m_port = -1;
};
