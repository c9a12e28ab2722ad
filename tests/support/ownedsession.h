// A trace session owned by a test fixture: opened with it, closed with it.
// Fixtures derive from it and set the session up in their constructor.
#pragma once

#include "velt.h"

struct OwnedSession {
    _velt_session_params *s = VeltSessionOpen();
    OwnedSession() = default;
    ~OwnedSession() { VeltSessionClose(s); }
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
};
