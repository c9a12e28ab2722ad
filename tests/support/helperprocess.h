// A probe helper in a process of its own, started from the calling thread
// (so in that thread's network namespace), serving this process's channel
// as the installed program's helper serves its window. For tests and
// benchmarks that run as root: the helper keeps the caller's privileges.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Returns the helper's process id, or -1 when none could be started.
// `options` are the helper host's (tests/support/probehelperhost.cpp): it
// may run as a plain user, as the installed program's helper does.
pid_t startHelperProcess(const std::vector<std::string> &options = {});

// Closes the channel, which ends the helper, and waits for it.
void endHelperProcess(pid_t pid);

// A helper whose channel the caller drives itself (`*channel`, owned by
// the caller) instead of this process's traces; ended by closing it.
pid_t startHelperProcess(int *channel, const std::vector<std::string> &options = {});
void endHelperProcess(pid_t pid, int channel);
