// One whois exchange over TCP, with every wait bounded: the server's name
// lookup, the connect, each pause of the server, the whole exchange and the
// size of the reply.
#include "whois.h"
#include "whoisinternal.h"

#include "abandonablecall.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

const char *const public_hosts[whois_server_count] = {
    "nedrik.whois.ruvanta.net", // our name for the Nedrik service
    "riswhois.ripe.net",        "whois.radb.net", "whois.cymru.com",
    "whois.arin.net",           "whois.ripe.net", "whois.apnic.net",
};

std::mutex settings_mutex;
whois_endpoint endpoints[whois_server_count];
bool endpoints_ready = false;
whois_limits default_limits = {10000, 20000, 120000, 4u << 20};

void fill_endpoint(whois_endpoint &endpoint, const char *host, int port)
{
    snprintf(endpoint.host, sizeof endpoint.host, "%s", host ? host : "");
    snprintf(endpoint.port, sizeof endpoint.port, "%d", port);
}

void reset_endpoints_locked()
{
    for (int i = 0; i < whois_server_count; ++i)
        fill_endpoint(endpoints[i], public_hosts[i], 43);
    endpoints_ready = true;
}

// Milliseconds left until `deadline`, at most `cap`; 0 once it has passed.
// Rounded up, so that a wait of that long never ends short of the deadline.
int remaining_ms(Clock::time_point deadline, int cap)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left < cap ? static_cast<int>(left) : cap;
}

bool cancelled(const whois_limits &limits)
{
    return (limits.cancel && limits.cancel->load()) || (limits.stop_status && limits.stop_status->load() < 0);
}

// Waits for `events` on the socket; false on time-out, error or cancel. The
// wait is cut in slices so that a cancel is seen promptly.
bool wait_for(int fd, short events, int timeout_ms, const whois_limits &limits)
{
    constexpr int slice_ms = 100;
    const bool cancellable = limits.cancel || limits.stop_status;
    pollfd entry{fd, events, 0};
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (cancelled(limits))
            return false;
        const int left = remaining_ms(end, cancellable ? slice_ms : timeout_ms);
        const int ready = poll(&entry, 1, left);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready == 0 && remaining_ms(end, 1) == 0)
            return false;
    }
}

int connect_bounded(const addrinfo *ai, const whois_limits &limits, Clock::time_point deadline)
{
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return -1;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
        return fd;
    if (errno == EINPROGRESS && wait_for(fd, POLLOUT, remaining_ms(deadline, limits.connect_ms), limits)) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

// The addresses of a server. Whichever of the lookup and its caller lets
// go last frees them, so that a lookup left behind ends safely.
struct found_addresses {
    addrinfo *list = nullptr;
    found_addresses() = default;
    found_addresses(const found_addresses &) = delete;
    found_addresses &operator=(const found_addresses &) = delete;
    ~found_addresses()
    {
        if (list)
            freeaddrinfo(list);
    }
};

// Null when the server has no address, or when the exchange is cancelled or
// past its deadline before the name server answered: getaddrinfo cannot be
// interrupted and may wait out a silent name server for many seconds, so it
// runs where the exchange can leave it behind.
std::shared_ptr<found_addresses> look_up(const char *server, const char *port, const whois_limits &limits,
                                         Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    auto found = std::make_shared<found_addresses>();
    // An address needs no name server, nor a thread to wait on one.
    if (getaddrinfo(server, port, &hints, &found->list) == 0)
        return found;
    found->list = nullptr;

    hints.ai_flags = AI_NUMERICSERV;
    const std::string host(server);
    const std::string service(port);
    const bool answered = AbandonableCall::run(
        [found, hints, host, service] {
            addrinfo *list = nullptr;
            if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0)
                found->list = list;
        },
        [&limits, deadline] { return cancelled(limits) || remaining_ms(deadline, 1) == 0; });
    if (!answered || !found->list)
        return nullptr;
    return found;
}

int connect_to(const char *server, const char *port, const whois_limits &limits, Clock::time_point deadline)
{
    const std::shared_ptr<found_addresses> found = look_up(server, port, limits, deadline);
    if (!found)
        return -1;
    int fd = -1;
    for (const addrinfo *ai = found->list; ai && fd < 0; ai = ai->ai_next) {
        if (remaining_ms(deadline, 1) == 0)
            break;
        fd = connect_bounded(ai, limits, deadline);
    }
    return fd;
}

// Writes all of it; a peer that went away gives an error, never SIGPIPE.
bool send_all(int fd, const char *data, size_t length, Clock::time_point deadline, const whois_limits &limits)
{
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, remaining_ms(deadline, 1 << 30), limits))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The reply until the server closes or pauses longer than idle_ms; null
// when nothing came, on a reset, past the deadline or over the size limit.
char *receive_reply(int fd, const whois_limits &limits, Clock::time_point deadline)
{
    size_t capacity = 4096;
    size_t used = 0;
    char *text = static_cast<char *>(malloc(capacity));
    if (!text)
        return nullptr;
    for (;;) {
        const int wait = remaining_ms(deadline, limits.idle_ms);
        if (wait == 0 || !wait_for(fd, POLLIN, wait, limits)) {
            if (remaining_ms(deadline, 1) == 0 || cancelled(limits))
                used = 0; // trickling, endless or cancelled: the exchange is abandoned
            break;
        }
        if (capacity - used < 4097) {
            char *grown = static_cast<char *>(realloc(text, capacity * 2));
            if (!grown)
                break;
            text = grown;
            capacity *= 2;
        }
        const ssize_t got = recv(fd, text + used, capacity - used - 1, 0);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            used = 0; // reset or failed mid-reply: what came cannot be trusted
            break;
        }
        used += static_cast<size_t>(got);
        if (used > limits.max_reply) {
            used = 0;
            break;
        }
    }
    if (used == 0) {
        free(text);
        return nullptr;
    }
    text[used] = '\0';
    return text;
}

} // namespace

whois_endpoint w_endpoint(WhoisServer server)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    if (!endpoints_ready)
        reset_endpoints_locked();
    if (server < 0 || server >= whois_server_count)
        return whois_endpoint{};
    return endpoints[server];
}

void w_set_endpoint(WhoisServer server, const char *host, int port)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    if (!endpoints_ready)
        reset_endpoints_locked();
    if (server >= 0 && server < whois_server_count)
        fill_endpoint(endpoints[server], host, port);
}

void w_reset_endpoints()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    reset_endpoints_locked();
}

whois_limits w_default_limits()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return default_limits;
}

void w_set_default_limits(const whois_limits &limits)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    default_limits = limits;
}

char *w_ask(const char *server, const char *query, const char *port_text)
{
    return w_ask_limited(server, query, port_text, nullptr);
}

char *w_ask_limited(const char *server, const char *query, const char *port_text, const whois_limits *given)
{
    if (!server || !query || !*server)
        return nullptr;
    const whois_limits limits = given ? *given : w_default_limits();
    const long port = port_text ? strtol(port_text, nullptr, 10) : 43;
    if (port <= 0 || port > 65535)
        return nullptr;
    char portText[8];
    snprintf(portText, sizeof portText, "%ld", port);

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.deadline_ms);
    const int fd = connect_to(server, portText, limits, deadline);
    if (fd < 0)
        return nullptr;

    // The query goes out in one write, with its line end.
    const size_t length = strlen(query);
    const bool terminated = length > 0 && (query[length - 1] == '\n' || query[length - 1] == '\r');
    char *request = static_cast<char *>(malloc(length + 2));
    char *reply = nullptr;
    if (request) {
        memcpy(request, query, length);
        if (!terminated)
            request[length] = '\n';
        if (send_all(fd, request, terminated ? length : length + 1, deadline, limits))
            reply = receive_reply(fd, limits, deadline);
        free(request);
    }
    close(fd);
    return reply;
}

char *w_ask_endpoint(const _whois_context *ctx, const whois_endpoint &endpoint, const char *query)
{
    return w_ask_limited(endpoint.host, query, endpoint.port, ctx ? &ctx->limits : nullptr);
}
