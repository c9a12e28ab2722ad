/*
 * Serves whois requests from tests over loopback TCP. The constructor opens the wake pipe and a
 * listening socket on a kernel-chosen port, then starts the accept thread, which gives each
 * accepted connection a worker thread running serve. serve reads until requestComplete accepts the
 * bytes, records the request, takes a reply from replyFor (the matcher if set, else the first-line
 * table, else the default reply) and sends it as the reply's ending asks. mutex_ guards the worker
 * list, the recorded requests and the reply tables. Every blocking poll also watches the wake
 * pipe, so the destructor can stop all threads by setting stopping_ and writing one byte.
 */
#include "whoispeer.h"

#include "whois.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

std::string firstLine(const std::string &bytes)
{
    // find_first_of gives npos when there is no line end, and substr(0, npos) keeps the whole
    // string: "example\r\n" gives "example", and "example" stays as it is.
    return bytes.substr(0, bytes.find_first_of("\r\n"));
}

// The lines of a request, without their line ends.
std::vector<std::string> linesOf(const std::string &bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by '\n' counts as a line, so "begin\nabc" yields just "begin" and an
    // unfinished last line never makes a request complete; empty input yields no lines.
    for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = bytes.substr(start, end - start);
        // Dropping the '\r' lets CRLF and bare LF requests compare alike.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

WhoisPeer::WhoisPeer()
{
    // The pipe must exist before the accept thread starts, since that thread polls its read end
    // from its first iteration.
    if (pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("whois peer: pipe failed");
    // sin_port stays zero from the value-initialisation, so bind takes an ephemeral port and
    // getsockname reads back which one.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("whois peer: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread(&WhoisPeer::acceptLoop, this);
}

WhoisPeer::~WhoisPeer()
{
    stopping_ = true;
    // The pipe stays readable from now on: every waiting thread wakes.
    (void)!write(wakePipe_[1], "x", 1);
    // The accept thread is joined before the worker list is taken, so no worker can be added after
    // the swap.
    acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    // Workers are joined outside the lock because serve and replyFor take mutex_; joining while
    // holding it could deadlock.
    for (std::thread &worker : workers)
        worker.join();
    // The descriptors close only after every thread is joined, since each thread polls on them
    // until it ends.
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

void WhoisPeer::answerAll(const Reply &reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaultReply_ = reply;
}

void WhoisPeer::answer(const std::string &query, const Reply &reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A later answer for the same query replaces the earlier one; the key must equal the request's
    // first line exactly, case included.
    answers_[query] = reply;
}

void WhoisPeer::setMatcher(Matcher matcher)
{
    std::lock_guard<std::mutex> lock(mutex_);
    matcher_ = std::move(matcher);
}

std::vector<std::string> WhoisPeer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool WhoisPeer::requestComplete(const std::string &bytes)
{
    // Worked cases: "example" without a line end gives no lines and false; "example\n" gives true;
    // "begin\nx\n" is false until an "end" line arrives; "begin\n" alone is false because size
    // must exceed one. The "-k" test matches any first line starting with "-k", and the closing
    // line must be exactly "-k".
    const std::vector<std::string> lines = linesOf(bytes);
    if (lines.empty())
        return false;
    // Bulk requests: "begin" ... "end" (Team Cymru, Nedrik), "-k ..." ... "-k" (RIS).
    if (lines.front() == "begin")
        return lines.size() > 1 && lines.back() == "end";
    if (lines.front().rfind("-k", 0) == 0)
        return lines.size() > 1 && lines.back() == "-k";
    return true;
}

void WhoisPeer::acceptLoop()
{
    pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    while (!stopping_) {
        // A poll failure other than EINTR ends the accept thread; after EINTR the revents check
        // below decides.
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // A wake from the pipe alone loops back to the stopping_ test, which then ends the loop.
        if (stopping_ || !(waits[0].revents & POLLIN))
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The count rises before the worker starts, so connections() can be ahead of requests().
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back(&WhoisPeer::serve, this, fd);
    }
}

// A bulk request is looked up in the table by its first line only, such as "begin".
WhoisPeer::Reply WhoisPeer::replyFor(const std::string &request) const
{
    Matcher matcher;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!matcher_) {
            const auto found = answers_.find(firstLine(request));
            return found != answers_.end() ? found->second : defaultReply_;
        }
        matcher = matcher_;
    }
    // Outside the lock: a matcher may wait (to hold a client inside its
    // exchange) while the test reads the requests.
    return matcher(request);
}

// Sleeps, waking early when the peer stops; false when it stops.
bool WhoisPeer::pause(int ms) const
{
    // A zero or negative delay returns at once without polling.
    if (ms <= 0)
        return !stopping_;
    pollfd wake{wakePipe_[0], POLLIN, 0};
    // The poll result is ignored: a timeout and a stop both fall through, and stopping_ alone
    // decides the return value.
    poll(&wake, 1, ms);
    return !stopping_;
}

bool WhoisPeer::sendAll(int fd, const char *data, size_t length) const
{
    while (length > 0 && !stopping_) {
        pollfd waits[2] = {{fd, POLLOUT, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return false;
        if (!(waits[0].revents & POLLOUT))
            continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
        // SIGPIPE; MSG_DONTWAIT keeps a full buffer from blocking past a stop.
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    // A stop before all bytes went out yields false, as does any send error or a zero-byte send.
    return length == 0;
}

// Keeps the connection open until the client gives up (or the peer stops).
void WhoisPeer::holdUntilClientLeaves(int fd) const
{
    char buffer[256];
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        // Bytes the client sends meanwhile are read and discarded; a recv of zero or an error
        // means the client has gone.
        if (stopping_ ||
            ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) && recv(fd, buffer, sizeof buffer, 0) <= 0))
            return;
    }
}

void WhoisPeer::serve(int fd)
{
    const int one = 1;
    // TCP_NODELAY sends each small piece without Nagle's delay, so chunked replies reach the
    // client as separate pieces.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string request;
    bool clientLeft = false;
    while (!stopping_ && !requestComplete(request)) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        // Zero means the client closed before finishing its request; the partial bytes are still
        // recorded below but nothing is sent.
        if (got <= 0) {
            clientLeft = true;
            break;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every connection records something, even an empty or unfinished request cut short by the
        // client or a stop.
        requests_.push_back(request);
    }
    const Reply reply = replyFor(request);
    if (clientLeft || stopping_ || reply.ending == CloseAtOnce) {
        close(fd);
        return;
    }
    if (reply.ending == StaySilent) {
        holdUntilClientLeaves(fd);
        close(fd);
        return;
    }
    bool open = pause(reply.delayMs);
    do {
        const int chunks = reply.chunks > 0 ? reply.chunks : 1;
        // Ceiling division: 10 bytes in 3 chunks gives pieces of 4, 4 and 2; 10 bytes in 20 chunks
        // gives pieces of 1, so only 10 pieces. A chunk count of zero or less counts as one, and
        // empty text sends nothing.
        const size_t piece = (reply.text.size() + chunks - 1) / chunks;
        for (size_t at = 0; open && at < reply.text.size(); at += piece) {
            // The chunk delay falls only between pieces; the first piece follows delayMs alone.
            if (at > 0)
                open = pause(reply.chunkDelayMs);
            open = open && sendAll(fd, reply.text.data() + at, std::min(piece, reply.text.size() - at));
        }
    } while (open && reply.ending == Endless && !reply.text.empty());
    // Holding happens only when every byte was sent.
    if (open && reply.ending == HoldAfterReply)
        holdUntilClientLeaves(fd);
    if (reply.ending == ResetAfterReply) {
        // SO_LINGER on with a zero timeout makes close reset the connection instead of a normal
        // shutdown; it applies even when sending stopped early.
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    close(fd);
}

void WhoisPeer::serveEveryRegistry() const
{
    // Every registry index up to whois_server_count is pointed at this peer's loopback port.
    for (int server = 0; server < whois_server_count; ++server)
        w_set_endpoint(WhoisServer(server), "127.0.0.1", port_);
}
