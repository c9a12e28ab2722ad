#include "sourceport.h"

#include "sockettables.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{

using Key = std::tuple<int, uint32_t, int>; // protocol, address, port

struct Hold {
    int fd;     // -1: a port this process does not bind, only checks
    int traces; // traces of this process sending from it
};

struct Holds {
    std::mutex mutex;
    std::map<Key, Hold> byPort;
};

// Never destroyed: a trace thread may still release its port while the
// process exits.
Holds &holds()
{
    static Holds *all = new Holds;
    return *all;
}

// Ports below this one need a privilege the helper does not keep.
constexpr int firstUnreservedPort = 1024;

ino_t inodeOf(int fd)
{
    struct stat st {
    };
    return fd >= 0 && fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Under holds().mutex.
bool portUse(int protocol, uint32_t address, int port, ProbePortUse *use, std::string *why)
{
    std::set<unsigned long> ours;
    for (const auto &hold : holds().byPort)
        if (hold.second.fd >= 0)
            ours.insert(inodeOf(hold.second.fd));
    const bool tcp = protocol == IPPROTO_TCP;
    bool listeners = false, others = false;
    for (const char *table : {tcp ? "tcp" : "udp", tcp ? "tcp6" : "udp6"}) {
        std::vector<ProbeTableSocket> sockets;
        if (!probe_read_socket_table(table, &sockets, why))
            return false;
        for (const ProbeTableSocket &socket : sockets) {
            // A closing socket has no inode: never one of ours.
            if (!socket.takes(address, port) || (socket.inode != 0 && ours.count(socket.inode)))
                continue;
            if (tcp && socket.state == probe_tcp_listening)
                listeners = true;
            else
                others = true;
        }
    }
    *use = others ? ProbePortUse::InUse : listeners ? ProbePortUse::ListenersOnly : ProbePortUse::Free;
    return true;
}

enum HoldResult { Bound, Taken, NotAllowed, Failed };

// Binds a socket to the port (`*fd`), or says why not: another socket has
// it, this process may not bind it, or the socket could not be made.
HoldResult bindHold(int protocol, uint32_t address, int port, int *fd, int *error)
{
    *fd = -1;
    // Port 0 binds a port of the system's choice: nothing to hold.
    if (port == 0)
        return NotAllowed;
    const int s = socket(AF_INET, (protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *error = errno;
        return Failed;
    }
    struct sockaddr_in a {
    };
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = address;
    // No SO_REUSEADDR: a bind to the port by anyone else now fails.
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        *error = errno;
        close(s);
        return *error == EADDRINUSE ? Taken : *error == EACCES && port < firstUnreservedPort ? NotAllowed : Failed;
    }
    // Connected to itself, a UDP socket takes no datagram from anyone else,
    // so they are refused with port unreachable as if it were not there.
    if (protocol == IPPROTO_UDP && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        *error = errno;
        close(s);
        return Failed;
    }
    *fd = s;
    return Bound;
}

// A socket closed with the object unless handed on.
struct OwnedSocket {
    int fd = -1;
    ~OwnedSocket()
    {
        if (fd >= 0)
            close(fd);
    }
    int release()
    {
        const int kept = fd;
        fd = -1;
        return kept;
    }
};

// Under holds().mutex: checks the port and makes its hold when it has
// none (a hold of another trace of this process keeps the port its
// own), or says why the claim fails.
ProbeSourcePort::Claim check(int protocol, uint32_t address, int port, Hold *hold, std::string *refusal)
{
    const std::string named = "source port " + std::to_string(port);
    OwnedSocket made;
    int error = 0;
    const HoldResult result = hold->fd >= 0 ? Bound : bindHold(protocol, address, port, &made.fd, &error);
    if (result == Failed) {
        *refusal = named + " could not be held (" + probe_system_error(error) + ")";
        return ProbeSourcePort::Unsure;
    }
    // A bind without SO_REUSEADDR or SO_REUSEPORT fails for a port that any
    // socket uses on the address or on every address, listening, connected
    // or closing: the kernel's own check, and no socket can take the port
    // while the hold lasts. The tables are read only where there is no
    // hold: each read of a TCP table walks the kernel's whole connection
    // hash, some 2 ms even when it lists nothing.
    if (result == Bound) {
        if (made.fd >= 0)
            hold->fd = made.release();
        return ProbeSourcePort::Claimed;
    }
    ProbePortUse use;
    std::string why;
    if (!portUse(protocol, address, port, &use, &why)) {
        *refusal = named + " could not be checked: " + why;
        return ProbeSourcePort::Unsure;
    }
    // A TCP port of listeners alone: they would refuse the hold, and they
    // take no segment of a connection they did not accept.
    const bool listenersOnly = protocol == IPPROTO_TCP && use == ProbePortUse::ListenersOnly;
    // A port that refused the bind though nothing is listed on it is used
    // by a socket the tables do not show (bound, not yet connected).
    if (!listenersOnly && (use != ProbePortUse::Free || result == Taken)) {
        *refusal = named + " is in use on this host. Choose another source port or Random";
        return ProbeSourcePort::InUse;
    }
    if (result == NotAllowed && port >= firstUnreservedPort && !listenersOnly) {
        *refusal = named + " could not be held (" + probe_system_error(error) + ")";
        return ProbeSourcePort::Unsure;
    }
    return ProbeSourcePort::Claimed;
}

} // namespace

bool probe_port_use(int protocol, uint32_t address, int port, ProbePortUse *use, std::string *why)
{
    std::lock_guard<std::mutex> lock(holds().mutex);
    try {
        return portUse(protocol, address, port, use, why);
    } catch (const std::bad_alloc &) {
        *why = "out of memory";
        return false;
    }
}

ProbeSourcePort::~ProbeSourcePort()
{
    release();
}

ProbeSourcePort::Claim ProbeSourcePort::claim(int protocol, uint32_t address, int port, std::string *refusal)
{
    release();
    std::lock_guard<std::mutex> lock(holds().mutex);
    try {
        const auto entry = holds().byPort.try_emplace(Key{protocol, address, port}, Hold{-1, 0}).first;
        const Claim result = check(protocol, address, port, &entry->second, refusal);
        if (result != Claimed) {
            if (entry->second.traces == 0)
                holds().byPort.erase(entry);
            return result;
        }
        entry->second.traces++;
        m_protocol = protocol;
        m_address = address;
        m_port = port;
        return Claimed;
    } catch (const std::bad_alloc &) {
        const auto entry = holds().byPort.find(Key{protocol, address, port});
        if (entry != holds().byPort.end() && entry->second.traces == 0)
            holds().byPort.erase(entry);
        *refusal = "the source port could not be checked: out of memory";
        return Unsure;
    }
}

void ProbeSourcePort::release()
{
    if (m_port < 0)
        return;
    std::lock_guard<std::mutex> lock(holds().mutex);
    const auto found = holds().byPort.find(Key{m_protocol, m_address, m_port});
    if (found != holds().byPort.end() && --found->second.traces <= 0) {
        if (found->second.fd >= 0)
            close(found->second.fd);
        holds().byPort.erase(found);
    }
    m_port = -1;
}
