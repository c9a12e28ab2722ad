// Shared set-up of the registry client tests: loopback endpoints, short
// limits and a sink for the client's messages (event 57).
#pragma once

#include "fixtures.h"
#include "velt.h"
#include "whois.h"
#include "whoispeer.h"

#include <mutex>
#include <string>

namespace whoistest
{

inline std::mutex messagesMutex;
inline std::string messages;

inline void captureEvent(_velt_session_params *, int code, void *param)
{
    if (code == EVT_TEXT && param) {
        std::lock_guard<std::mutex> lock(messagesMutex);
        messages += static_cast<const char *>(param);
    }
}

inline std::string takeMessages()
{
    std::lock_guard<std::mutex> lock(messagesMutex);
    std::string taken;
    taken.swap(messages);
    return taken;
}

// Every registry answers from the same peer.
inline void pointAllAt(const WhoisPeer &peer)
{
    for (int s = 0; s < whois_server_count; ++s)
        w_set_endpoint(static_cast<WhoisServer>(s), "127.0.0.1", peer.port());
}

// Limits for servers that misbehave: the lookup gives up within a second or two.
inline whois_limits shortLimits()
{
    return whois_limits{1000, 1000, 2000, 256 * 1024};
}

inline std::string fixture(const char *name)
{
    return readFixture(std::string("whois/") + name);
}

// A context whose messages reach `messages` through a session.
struct MessageContext {
    MessageContext()
    {
        VeltInitializeCallbacks(nullptr, captureEvent);
        session = VeltSessionOpen();
        ctx = w_init();
        ctx->session = session;
        takeMessages();
    }
    ~MessageContext()
    {
        w_close(ctx);
        VeltSessionClose(session);
        VeltInitializeCallbacks(nullptr, nullptr);
    }
    _velt_session_params *session = nullptr;
    _whois_context *ctx = nullptr;
};

} // namespace whoistest
