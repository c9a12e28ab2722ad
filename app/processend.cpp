/*
 * Flushes all C streams, then exits skipping atexit handlers and destructors.
 */
#include "processend.h"

#include <cstdio>
#include <cstdlib>

void endProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
