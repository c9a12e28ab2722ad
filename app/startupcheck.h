#pragma once

// The installation check and the privilege drop that run at the very start
// of the process, before the application object or any thread exists.
//
// The trace engine needs a raw IPv4 socket and a packet capture, so the
// executable is installed owned by root with the set-user-ID bit. Nothing
// else in the process should run as root: right after the check the
// process becomes the user who started it again and keeps only the one
// capability the engine needs (CAP_NET_RAW). Threads made afterwards share
// it; programs started later (browser, mail) do not get it.

#include <string>
#include <sys/types.h>

// The text of the box shown when the check fails, also printed on stderr.
extern const char *const kNotInstalledMessage;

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

// Makes the process the real user and group again (real, effective and saved
// ids) keeping CAP_NET_RAW alone in the permitted and effective sets, with
// empty inheritable and ambient sets, then reads the result back. On failure
// returns false with the reason in `error`; the caller must then end the
// process, whose privileges are in an unknown state.
bool keepOnlyRawNetworkAccess(std::string *error);

// Makes the process the real user and group again with no capabilities at
// all: for the way out after a failed check.
bool becomeRealUser(std::string *error);
