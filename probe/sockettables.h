// The kernel's tables of this host's sockets (/proc/net/tcp, udp, icmp and
// their IPv6 twins), read for the probe helper's checks of source ports and
// echo identifiers. Every check that reads them fails closed: a table that
// cannot be read whole, or a line that does not parse, is an answer of its
// own, never "nothing there".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One socket of a table: its local address and port, state and inode.
struct ProbeTableSocket {
    bool ipv6 = false;
    uint32_t address[4] = {}; // the local address's 32-bit words as they lie in memory (one for IPv4)
    int port = 0;             // local port (an ICMP socket's echo identifier)
    int state = 0;            // the kernel's socket state (TCP: 10 listening)
    unsigned long inode = 0;  // 0 for a socket that is closing (TIME_WAIT)

    // Whether the socket takes `port` on `address` (network order): bound
    // to it, or to every address; [::] takes every IPv4 address too.
    bool takes(uint32_t address, int port) const;
};

// The TCP state of a listening socket in the tables.
constexpr int probe_tcp_listening = 10;

// Reads table `name` ("tcp", "tcp6", "udp", ...) of the calling thread's
// network namespace. An IPv6 table that does not exist because this kernel
// has no IPv6 reads as empty. False with the reason in `why` when the table
// cannot be read whole or one of its lines does not parse.
bool probe_read_socket_table(const char *name, std::vector<ProbeTableSocket> *sockets, std::string *why);

// The system's text for an errno value (thread-safe).
std::string probe_system_error(int error);

// Reads the tables from `folder` (ending in '/') from now on instead of
// /proc/thread-self/net/: for tests, before any trace runs.
void probe_use_socket_tables(const std::string &folder);
