/*
 * Reads the kernel's socket tables from a folder, by default the calling thread's network view
 * under /proc, into entries holding each socket's local address, port, state and inode. A table is
 * read whole, its heading checked, and every line parsed strictly; one line that fails to parse
 * fails the whole table with a reason text. A missing IPv6 table counts as empty when the kernel
 * has no IPv6. ProbeTableSocket::takes then tells whether an entry's local address and port cover
 * a given IPv4 address and port, including IPv6 wildcard and mapped entries.
 */
#include "sockettables.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Set once, before any trace thread exists.
std::string &tablesFolder()
{
    // Allocated and never destroyed, so the string stays valid during static destruction.
    static std::string *folder = new std::string("/proc/thread-self/net/");
    return *folder;
}

std::string tableName(const std::string &name)
{
    // For example "tcp6" gives "the table of IPv6 TCP sockets"; any name not starting with tcp or
    // udp is called ping.
    const bool ipv6 = !name.empty() && name.back() == '6';
    const std::string kind = name.compare(0, 3, "tcp") == 0   ? "TCP"
                             : name.compare(0, 3, "udp") == 0 ? "UDP"
                                                              : "ping";
    return std::string("the table of ") + (ipv6 ? "IPv6 " : "") + kind + " sockets";
}

bool fail(std::string *why, const std::string &text)
{
    if (why)
        *why = text;
    return false;
}

// This kernel has no IPv6 at all (so no IPv6 tables and no IPv6 sockets).
bool noIpv6()
{
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    // Only EAFNOSUPPORT means no IPv6; any other failure does not, so a missing IPv6 table then
    // remains an error.
    return errno == EAFNOSUPPORT;
}

bool readWhole(const std::string &path, std::string *text, int *error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than cutting the table short.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = errno;
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        text->append(buffer, size_t(got));
    }
    close(fd);
    return true;
}

bool hexValue(const std::string &text, unsigned long *value)
{
    // At most eight digits, so the value fits in 32 bits; "0035" gives 53.
    if (text.empty() || text.size() > 8)
        return false;
    unsigned long v = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        v = v << 4 | unsigned(digit);
    }
    *value = v;
    return true;
}

// The whitespace-separated fields of a line.
std::vector<std::string> fieldsOf(const std::string &line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t begin = line.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            break;
        const size_t end = line.find_first_of(" \t", begin);
        fields.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        at = end == std::string::npos ? line.size() : end;
    }
    return fields;
}

// "0100007F:0035" (IPv4) or 32 hex digits and a port (IPv6).
bool parseAddress(const std::string &field, bool ipv6, ProbeTableSocket *socket)
{
    // The colon must follow exactly 8 or 32 hex digits; in "0100007F:0035" it is at 8, and the
    // port is 0x35, 53.
    const size_t colon = field.find(':');
    const size_t digits = ipv6 ? 32 : 8;
    unsigned long port;
    if (colon != digits || !hexValue(field.substr(colon + 1), &port) || port > 65535)
        return false;
    // One word for IPv4, four for IPv6. Each word is stored as printed, which is how takes
    // compares it with network-order addresses.
    for (size_t i = 0; i < digits / 8; ++i) {
        unsigned long word;
        if (!hexValue(field.substr(i * 8, 8), &word))
            return false;
        socket->address[i] = uint32_t(word);
    }
    socket->ipv6 = ipv6;
    socket->port = int(port);
    return true;
}

// One line: "sl: local remote state tx:rx tr:when retransmits uid timeout inode ...".
bool parseLine(const std::string &line, bool ipv6, ProbeTableSocket *socket)
{
    const std::vector<std::string> f = fieldsOf(line);
    unsigned long state;
    // Needs at least ten fields, a slot field ending in ':', a parsable local address, a remote
    // field with a colon and a hex state.
    if (f.size() < 10 || f[0].empty() || f[0].back() != ':' || !parseAddress(f[1], ipv6, socket) ||
        f[2].find(':') == std::string::npos || !hexValue(f[3], &state))
        return false;
    const std::string &inode = f[9];
    // The inode must be digits only and at most 19 of them before std::stoul sees it.
    if (inode.empty() || inode.find_first_not_of("0123456789") != std::string::npos || inode.size() > 19)
        return false;
    socket->state = int(state);
    socket->inode = std::stoul(inode);
    return true;
}

} // namespace

bool ProbeTableSocket::takes(uint32_t wanted, int wantedPort) const
{
    // The port must match exactly; no entry covers every port.
    if (port != wantedPort)
        return false;
    if (!ipv6)
        return address[0] == 0 || address[0] == wanted;
    if (address[0] != 0 || address[1] != 0)
        return false;
    // [::] takes the port on every IPv4 address too; ::ffff:a.b.c.d is a.b.c.d.
    return (address[2] == 0 && address[3] == 0) || (address[2] == htonl(0xffff) && address[3] == wanted);
}

bool probe_read_socket_table(const char *name, std::vector<ProbeTableSocket> *sockets, std::string *why)
{
    sockets->clear();
    const std::string table = name;
    const bool ipv6 = !table.empty() && table.back() == '6';
    std::string text;
    int error = 0;
    if (!readWhole(tablesFolder() + table, &text, &error)) {
        // A missing IPv6 table on a kernel without IPv6 is an empty list, not an error.
        if (ipv6 && error == ENOENT && noIpv6())
            return true;
        return fail(why, tableName(table) + " could not be read (" + probe_system_error(error) + ")");
    }
    size_t at = text.find('\n');
    // The heading names the columns this reads.
    if (at == std::string::npos || text.substr(0, at).find("local_address") == std::string::npos ||
        text.back() != '\n')
        return fail(why, tableName(table) + " is not in the form this program reads");
    ++at;
    while (at < text.size()) {
        // The check that the text ends in a newline means `end` is never npos here.
        const size_t end = text.find('\n', at);
        ProbeTableSocket socket;
        if (!parseLine(text.substr(at, end - at), ipv6, &socket))
            return fail(why, tableName(table) + " holds a line this program cannot read");
        sockets->push_back(socket);
        at = end + 1;
    }
    return true;
}

std::string probe_system_error(int error)
{
    char buffer[256];
    // The GNU strerror_r returns its text, which may not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

void probe_use_socket_tables(const std::string &folder)
{
    // Table names are appended directly, so `folder` must end with its separator.
    tablesFolder() = folder;
}
