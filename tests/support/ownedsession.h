// Trace sessions owned by tests: closed with their owner.
#pragma once

#include "velt.h"

#include <memory>

struct SessionCloser {
    void operator()(_velt_session_params *s) const { VeltSessionClose(s); }
};
using SessionPtr = std::unique_ptr<_velt_session_params, SessionCloser>;

// A fixture's session: opened with it, closed with it. Fixtures derive from
// it and set the session up in their constructor.
struct OwnedSession {
    _velt_session_params *s = VeltSessionOpen();
    OwnedSession() = default;
    ~OwnedSession() { VeltSessionClose(s); }
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
};
