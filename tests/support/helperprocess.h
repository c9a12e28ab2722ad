// A probe helper in a child process of the calling thread (so in that
// thread's network namespace), serving this process's channel, as the
// installed program's helper serves its window. For tests and benchmarks
// that run as root: the helper keeps the caller's privileges.
#pragma once

#include "probechannel.h"
#include "probeclient.h"
#include "probehelper.h"

#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Returns the helper's process id, or -1 when none could be started.
inline pid_t startHelperProcess()
{
    int pair[2];
    if (!probe_socket_pair(pair))
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pair[0]);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer cannot follow a child of a process with threads
        // once the child starts threads: a fresh program instead.
        const int channel = dup(pair[1]); // without close-on-exec
        const std::string argument = std::to_string(channel);
        execl(RUVANTA_PROBE_HELPER_PROGRAM, RUVANTA_PROBE_HELPER_PROGRAM, argument.c_str(),
              static_cast<char *>(nullptr));
#else
        probe_helper_serve(pair[1]);
#endif
        _exit(0);
    }
    close(pair[1]);
    if (pid < 0) {
        close(pair[0]);
        return -1;
    }
    probe_client_install(pair[0]);
    return pid;
}

// Closes the channel, which ends the helper, and waits for it.
inline void endHelperProcess(pid_t pid)
{
    probe_client_install(-1);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}
