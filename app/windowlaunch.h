#pragma once

// The hand-over from the set-user-ID launcher to the window program.
//
// The launcher (bin/ruvanta) links no Qt: it checks its installation,
// splits off the probe helper, becomes the user with no capability and
// execs the window program beside it, which inherits the helper's channel
// on a fixed descriptor and the user's own environment. So none of the
// toolkit's code, not even its libraries' start-up before main, runs while
// the process is root, and the helper never has Qt mapped.

// The descriptor on which the window program finds the helper's channel.
constexpr int kWindowChannelDescriptor = 3;

// The first argument with which the launcher tells the window program that
// the installation check failed: it shows the not-installed box and ends.
extern const char *const kNotInstalledArgument;

// What the window program says when it was started without the launcher.
extern const char *const kStartThroughLauncherMessage;

// The launcher's whole run. `windowProgram` is the window program's path
// relative to the launcher's own folder. Returns only when the window
// program could not be started, with the exit status; it has said why on
// stderr by then.
int launchWindowProgram(const char *windowProgram, char **argv);

// The window's side: the channel the launcher handed over, made
// close-on-exec so that no program the window starts holds it, or -1 when
// the descriptor is not such a channel (the program was not started by the
// launcher). A channel is a connected AF_UNIX SOCK_SEQPACKET socket that
// this very process made while it was root, which only the launcher does.
int takeWindowChannel();

// Takes the launcher's not-installed argument out of argv (first position
// only; argc and argv are changed); true when it was there.
bool takeNotInstalledArgument(int &argc, char **argv);
