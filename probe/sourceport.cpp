#include "sourceport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace
{

using Key = std::tuple<int, uint32_t, int>; // protocol, address, port

struct Hold {
    int fd;     // -1: a port this process may not bind, only checked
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

ino_t inodeOf(int fd)
{
    struct stat st {
    };
    return fd >= 0 && fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// Whether a socket address of a /proc/net table ("0100007F:0035", or 32
// hex digits for IPv6) is `address` or every address, at `port`. The
// kernel prints each 32-bit word of the address as it lies in memory.
bool sameAddress(const std::string &field, uint32_t address, int port)
{
    const size_t colon = field.find(':');
    if (colon == std::string::npos || std::strtol(field.c_str() + colon + 1, nullptr, 16) != port)
        return false;
    const std::string hex = field.substr(0, colon);
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    uint32_t words[4] = {};
    for (size_t i = 0; i < hex.size() / 8; ++i)
        words[i] = uint32_t(std::strtoul(hex.substr(i * 8, 8).c_str(), nullptr, 16));
    if (hex.size() == 8)
        return words[0] == 0 || words[0] == address;
    if (words[0] != 0 || words[1] != 0)
        return false;
    // [::] takes the port on every IPv4 address too; ::ffff:a.b.c.d is a.b.c.d.
    return (words[2] == 0 && words[3] == 0) || (words[2] == htonl(0xffff) && words[3] == address);
}

// `missing` is the answer when the table cannot be read.
bool listedIn(const char *table, uint32_t address, int port, const std::set<ino_t> &ours, bool missing)
{
    // The calling thread's namespace, which is the trace's.
    std::ifstream in(std::string("/proc/thread-self/net/") + table);
    if (!in)
        return missing;
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        ino_t inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        if (sameAddress(local, address, port) && (inode == 0 || !ours.count(inode)))
            return true;
    }
    return false;
}

// Under holds().mutex.
bool inUse(int protocol, uint32_t address, int port, int extraFd)
{
    std::set<ino_t> ours;
    for (const auto &hold : holds().byPort)
        if (hold.second.fd >= 0)
            ours.insert(inodeOf(hold.second.fd));
    if (extraFd >= 0)
        ours.insert(inodeOf(extraFd));
    const bool tcp = protocol == IPPROTO_TCP;
    // Without IPv6 there is no IPv6 table; the IPv4 one is always there,
    // and a port that cannot be checked is not used.
    return listedIn(tcp ? "tcp" : "udp", address, port, ours, true) ||
           listedIn(tcp ? "tcp6" : "udp6", address, port, ours, false);
}

// A socket bound to the port, or -1; `taken` when another socket has it.
int bindHold(int protocol, uint32_t address, int port, bool *taken)
{
    *taken = false;
    // Port 0 binds a port of the system's choice: nothing to hold.
    if (port == 0)
        return -1;
    const int fd = socket(AF_INET, (protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in a {
    };
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = address;
    // No SO_REUSEADDR: a bind to the port by anyone else now fails.
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        *taken = errno == EADDRINUSE;
        close(fd);
        return -1;
    }
    // Connected to itself, a UDP socket takes no datagram from anyone else,
    // so they are refused with port unreachable as if it were not there.
    if (protocol == IPPROTO_UDP && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool probe_port_in_use(int protocol, uint32_t address, int port)
{
    std::lock_guard<std::mutex> lock(holds().mutex);
    return inUse(protocol, address, port, -1);
}

ProbeSourcePort::~ProbeSourcePort()
{
    release();
}

bool ProbeSourcePort::claim(int protocol, uint32_t address, int port)
{
    release();
    const Key key{protocol, address, port};
    std::lock_guard<std::mutex> lock(holds().mutex);
    auto found = holds().byPort.find(key);
    if (found == holds().byPort.end()) {
        bool taken = false;
        const int fd = bindHold(protocol, address, port, &taken);
        // Bound first, then looked up: a socket that took the port before
        // the bind is listed, and none can take it after.
        if (taken || inUse(protocol, address, port, fd)) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        found = holds().byPort.emplace(key, Hold{fd, 0}).first;
    }
    found->second.traces++;
    m_protocol = protocol;
    m_address = address;
    m_port = port;
    return true;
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
