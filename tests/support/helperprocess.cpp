/*
 * Spawns the probe helper with one end of a socket pair as its descriptor 3 and keeps the other
 * end as the channel. The one-argument pair installs that channel for this process's probe client
 * and removes it before waiting. The two-argument pair leaves the channel entirely to the caller.
 */
#include "helperprocess.h"

#include "probechannel.h"
#include "probeclient.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

pid_t startHelperProcess(int *channel, const std::vector<std::string> &options)
{
    *channel = -1;
    int pair[2];
    if (!probe_socket_pair(pair))
        return -1;
    // The helper's end becomes its descriptor 3 (and loses close-on-exec).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    char program[] = RUVANTA_PROBE_HELPER_HOST;
    std::vector<char *> arguments{program};
    for (const std::string &option : options)
        arguments.push_back(const_cast<char *>(option.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, program, &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the helper's end whether or not the spawn worked, so only the helper holds
    // it.
    close(pair[1]);
    if (!started) {
        close(pair[0]);
        return -1;
    }
    *channel = pair[0];
    return pid;
}

void endHelperProcess(pid_t pid, int channel)
{
    // Closing before waiting matters: the helper ends when its channel closes, so waiting first
    // could block for good.
    if (channel >= 0)
        close(channel);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

pid_t startHelperProcess(const std::vector<std::string> &options)
{
    int channel;
    const pid_t pid = startHelperProcess(&channel, options);
    if (pid > 0)
        probe_client_install(channel);
    return pid;
}

void endHelperProcess(pid_t pid)
{
    // The installed channel is replaced with -1 first; the call below then only waits, because it
    // is given no channel to close.
    probe_client_install(-1);
    endHelperProcess(pid, -1);
}
