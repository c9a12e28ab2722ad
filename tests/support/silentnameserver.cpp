/*
 * Reads every waiting datagram on each queries() call and keeps it. Once `answering` is set, each
 * kept query is turned into a reply in place and sent back to its sender.
 */
#include "silentnameserver.h"
#include "nameserversocket.h"

#include <sys/socket.h>
#include <unistd.h>

SilentNameServer::SilentNameServer() : fd(openNameServerSocket()) {}

SilentNameServer::~SilentNameServer()
{
    if (fd >= 0)
        close(fd);
}

int SilentNameServer::queries()
{
    if (fd < 0)
        return 0;
    Query query;
    socklen_t length = sizeof query.from;
    ssize_t size;
    // A datagram shorter than a 12-byte DNS header, or no datagram at all, ends the reading.
    while ((size = recvfrom(fd, query.bytes, sizeof query.bytes, MSG_DONTWAIT,
                            reinterpret_cast<sockaddr *>(&query.from), &length)) >= 12) {
        query.size = size_t(size);
        kept.push_back(query);
        ++received;
        // recvfrom overwrote length, so it is reset before the next read.
        length = sizeof query.from;
    }
    // `received` keeps counting across calls while `kept` empties once answered.
    for (; answering && !kept.empty(); kept.pop_back()) {
        Query &q = kept.back();
        q.bytes[2] |= 0x80;                                // a response
        q.bytes[3] = static_cast<unsigned char>(0x80 | 3); // recursion available, no such name
        sendto(fd, q.bytes, q.size, 0, reinterpret_cast<const sockaddr *>(&q.from), sizeof q.from);
    }
    return received;
}
