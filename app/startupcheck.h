#pragma once

// The installation check and the privilege drop of the set-user-ID
// launcher, before any thread exists. Plain C++: the launcher links no Qt.
//
// The trace engine needs a raw IPv4 socket and a packet capture, so the
// launcher is installed owned by root with the set-user-ID bit. Nothing
// should run as root: right after the check a small probe helper is split
// off, which becomes the user keeping only the capability the engine needs
// (CAP_NET_RAW) and runs the traces; the launcher then becomes the user with
// no capability and starts the window program, which loads Qt, its plugins,
// fonts and images (app/windowlaunch.h).

#include <string>
#include <sys/types.h>
#include <vector>

// The text of the box shown when the check fails, also printed on stderr.
extern const char *const kNotInstalledMessage;
// What a start by root is told: no process of Ruvanta's runs as root.
extern const char *const kRootRefusedMessage;

// True when the file at `path` is owned by user id 0 and carries the
// set-user-ID bit; false otherwise, also when it cannot be examined.
bool isInstalledSetuidRoot(const char *path);

// The path of the running executable as the kernel knows it, or "" when
// /proc/self/exe cannot be read.
std::string runningExecutablePath();

// The check made at entry: the running executable (never argv[0], which
// the caller chooses freely) is installed set-user-ID root, and the process
// did get effective user id 0 from it (a file system mounted nosuid keeps
// the bit but ignores it).
bool installationCheckPasses();

// Makes the process what the probe helper may be, from a set-user-ID root
// start: the real user and group (real, effective and saved ids) keeping
// CAP_NET_RAW alone, permitted and effective, and in the bounding set;
// inheritable and ambient sets empty; securebits set and locked (no root,
// no set-user-ID fix-up, no ambient raise, keep-capabilities off); no new
// privileges; not dumpable. Then reads the result back. On failure returns
// false with the reason in `error`; the process must then end.
bool lockDownProbeHelper(std::string *error);

// Splits off the probe helper, before any thread or Qt object exists: a
// child process that keeps only its channel (standard streams on
// /dev/null), wipes the environment it was given, locks itself down
// (above), ends with the parent (parent-death signal, and the channel's
// close) and serves the channel. Returns the parent's end of the channel,
// or -1 with the reason in `error` when the helper could not be made what
// it must be.
int startProbeHelper(std::string *error);

// Makes the process the real user and group again with no capabilities at
// all, whatever it started with: the launcher before it starts the window
// program, and the window program itself.
bool becomeRealUser(std::string *error);

// True when any of the process's user ids (real, effective, saved) is root's.
bool runsAsRoot();

// The environment the process was started with, as the kernel laid it out
// at exec: for a set-user-ID start it also holds the variables the C library
// took out of `environ` (TMPDIR, LD_LIBRARY_PATH...), which are the user's
// and belong to a program the user starts. Pointers into that block, ending
// with a null; `environ` when the block cannot be read.
std::vector<char *> environmentAtExec();
