#include "windowlaunch.h"

#include "startupcheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

const char *const kNotInstalledArgument = "--not-installed";

const char *const kStartThroughLauncherMessage =
    "This program is part of Ruvanta and is not started on its own. Please start Ruvanta from the "
    "applications menu or with the command \"ruvanta\".";

namespace
{

std::string reasonOf(int code)
{
    char buffer[256] = "";
    // The GNU strerror_r returns its text, which may not be the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

// The channel on the window program's descriptor, kept across the exec.
bool handOverChannel(int channel, std::string *error)
{
    if (channel == kWindowChannelDescriptor) {
        if (fcntl(channel, F_SETFD, 0) == 0)
            return true;
    } else if (dup2(channel, kWindowChannelDescriptor) == kWindowChannelDescriptor) {
        close(channel);
        return true;
    }
    *error = "cannot hand the probe helper's channel to the window program: " + reasonOf(errno);
    return false;
}

} // namespace

int launchWindowProgram(const char *windowProgram, char **argv)
{
    if (getuid() == 0) {
        std::fprintf(stderr, "Ruvanta: %s\n", kRootRefusedMessage);
        return 1;
    }
    const bool installed = installationCheckPasses();
    std::string error;
    const int channel = installed ? startProbeHelper(&error) : -1;
    if ((installed && channel < 0) || !becomeRealUser(&error) ||
        (installed && !handOverChannel(channel, &error))) {
        std::fprintf(stderr, "Ruvanta: %s.\n", error.c_str());
        return 1;
    }

    // From here the process is the user's with no capability: what follows
    // could be done by the user's own programs.
    const std::string launcher = runningExecutablePath();
    const std::string::size_type slash = launcher.rfind('/');
    const std::string window =
        (slash == std::string::npos ? std::string(".") : launcher.substr(0, slash)) + "/" + windowProgram;
    std::vector<char *> arguments;
    arguments.push_back(argv && argv[0] ? argv[0] : const_cast<char *>("ruvanta"));
    if (!installed)
        arguments.push_back(const_cast<char *>(kNotInstalledArgument));
    for (int i = 1; argv && argv[0] && argv[i]; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    std::vector<char *> environment = environmentAtExec();
    execve(window.c_str(), arguments.data(), environment.data());

    std::fprintf(stderr, "Ruvanta: cannot start the window program %s: %s.\n", window.c_str(),
                 reasonOf(errno).c_str());
    if (!installed)
        std::fprintf(stderr, "%s\n", kNotInstalledMessage);
    return 1;
}

int takeWindowChannel()
{
    const int fd = kWindowChannelDescriptor;
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX)
        return -1;
    length = sizeof value;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_SEQPACKET)
        return -1;
    // A socket pair keeps the ids of the process that made it, as they were
    // then: the launcher made it as root, before its exec into this program.
    struct ucred peer {
    };
    length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != getpid() || peer.uid != 0)
        return -1;
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    return fd;
}

bool takeNotInstalledArgument(int &argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], kNotInstalledArgument) != 0)
        return false;
    for (int i = 1; i < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    return true;
}
