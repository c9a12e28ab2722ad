// A whois server on 127.0.0.1 for tests: listens on an ephemeral port,
// reads each request as a whois server would (one line, or a whole
// "begin" ... "end" or "-k" ... "-k" bulk request), answers it from a fixture
// text and records the request bytes. Replies can come in pieces, late,
// cut off, reset, endlessly or never. Every connection gets its own thread,
// so clients may ask in parallel. Stops and joins everything when destroyed.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class WhoisPeer
{
public:
    // How a connection ends after its request has arrived.
    enum Ending {
        CloseAfterReply, // send the text, then close (a normal whois reply)
        ResetAfterReply, // send the text, then reset the connection
        CloseAtOnce,     // close without sending anything
        StaySilent,      // send nothing and keep the connection open
        HoldAfterReply,  // send the text, then keep the connection open
        Endless,         // send the text again and again until the client leaves
    };

    struct Reply {
        std::string text;
        Ending ending = CloseAfterReply;
        int chunks = 1;       // the text goes out in this many pieces
        int delayMs = 0;      // pause before the first piece
        int chunkDelayMs = 0; // pause between pieces
    };

    // Chooses the reply to a request (the complete request bytes).
    using Matcher = std::function<Reply(const std::string &request)>;

    WhoisPeer();
    ~WhoisPeer();
    WhoisPeer(const WhoisPeer &) = delete;
    WhoisPeer &operator=(const WhoisPeer &) = delete;

    int port() const { return port_; }
    // Makes this peer the server of every registry the whois client asks.
    void serveEveryRegistry() const;

    // The reply to every request without a more particular answer.
    void answerAll(const Reply &reply);
    void answerAll(const std::string &text) { answerAll(Reply{text}); }
    // The reply to requests whose first line (without its line end) is `query`.
    void answer(const std::string &query, const Reply &reply);
    void answer(const std::string &query, const std::string &text) { answer(query, Reply{text}); }
    // Decides every reply; takes precedence over the tables above.
    void setMatcher(Matcher matcher);

    // The requests received so far, in order of arrival.
    std::vector<std::string> requests() const;
    // Connections accepted so far.
    int connections() const { return connections_.load(); }

    // True when `bytes` hold a whole request.
    static bool requestComplete(const std::string &bytes);

private:
    void acceptLoop();
    void serve(int fd);
    Reply replyFor(const std::string &request) const;
    bool pause(int ms) const;
    bool sendAll(int fd, const char *data, size_t length) const;
    void holdUntilClientLeaves(int fd) const;

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<std::string> requests_;
    std::map<std::string, Reply> answers_;
    Reply defaultReply_;
    Matcher matcher_;
};
