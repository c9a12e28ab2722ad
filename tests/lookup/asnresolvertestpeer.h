#pragma once

// What the lookup tests read inside the shared resolver.
#include "asnresolver.h"

class ASNResolverTestPeer
{
public:
    // Index of the reverse-DNS thread the next miss goes to.
    static int nextHostThreadIndex(const ASNResolver &resolver) { return resolver.nextHostThreadIndex(); }
};
