// A name server on 127.0.0.1:53 that keeps every query unanswered until the
// test lets it answer. Meant for a process inside enterPrivateNameService(),
// whose resolv.conf points there.
#pragma once

#include <netinet/in.h>
#include <vector>

// Lives on the test's thread.
class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer &) = delete;
    SilentNameServer &operator=(const SilentNameServer &) = delete;

    bool isValid() const { return fd >= 0; }

    // Reads the queries that have arrived and returns how many came so far;
    // once answering, answers every query kept with "no such name".
    int queries();

    bool answering = false;

private:
    struct Query {
        unsigned char bytes[512];
        size_t size;
        sockaddr_in from;
    };
    int fd = -1;
    int received = 0;
    std::vector<Query> kept;
};
