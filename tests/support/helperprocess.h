// A probe helper in a process of its own, started from the calling thread
// (so in that thread's network namespace), serving this process's channel
// as the installed program's helper serves its window. For tests and
// benchmarks that run as root: the helper keeps the caller's privileges.
#pragma once

#include <sys/types.h>

// Returns the helper's process id, or -1 when none could be started.
pid_t startHelperProcess();

// Closes the channel, which ends the helper, and waits for it.
void endHelperProcess(pid_t pid);

// A helper whose channel the caller drives itself (`*channel`, owned by
// the caller) instead of this process's traces; ended by closing it.
pid_t startHelperProcess(int *channel);
void endHelperProcess(pid_t pid, int channel);
