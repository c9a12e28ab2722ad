// A trace session owned by a test fixture: opened with it, closed with it.
// Fixtures derive from it and set the session up in their constructor.
#ifndef RUVANTA_TESTS_SUPPORT_OWNEDSESSION_H
#define RUVANTA_TESTS_SUPPORT_OWNEDSESSION_H

#include "velt.h"

struct OwnedSession {
    _velt_session_params *s = VeltSessionOpen();
    OwnedSession() = default;
    ~OwnedSession() { VeltSessionClose(s); }
    OwnedSession(const OwnedSession &) = delete;
    OwnedSession &operator=(const OwnedSession &) = delete;
};

#endif
