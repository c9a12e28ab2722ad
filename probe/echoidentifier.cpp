#include "echoidentifier.h"

#include "sockettables.h"

#include <set>
#include <sys/random.h>
#include <vector>

namespace
{

// Draws with the system's generator: what the window asked for, or saw of
// earlier traces, tells nothing of the next identifier.
bool draw(uint16_t *value)
{
    return getrandom(value, sizeof *value, 0) == ssize_t(sizeof *value);
}

} // namespace

bool probe_choose_echo_identifier(uint16_t *identifier, std::string *why)
{
    // A ping socket's echo identifier is its local port in the table.
    std::vector<ProbeTableSocket> sockets;
    if (!probe_read_socket_table("icmp", &sockets, why))
        return false;
    std::set<int> used;
    for (const ProbeTableSocket &socket : sockets)
        used.insert(socket.port);
    for (int tries = 0; tries < 64; ++tries) {
        uint16_t candidate;
        if (!draw(&candidate)) {
            *why = "no random echo identifier could be drawn";
            return false;
        }
        if (!used.count(candidate)) {
            *identifier = candidate;
            return true;
        }
    }
    *why = "the ping sockets of this host use nearly every echo identifier";
    return false;
}
