#include "startupcheck.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

const char *const kNotInstalledMessage =
    "Ruvanta was not properly installed on this system (missing permissions). Please re-run the installer program.";

namespace
{

constexpr std::uint64_t kRawNetwork = std::uint64_t(1) << CAP_NET_RAW;

struct CapabilitySets {
    std::uint64_t effective = 0;
    std::uint64_t permitted = 0;
    std::uint64_t inheritable = 0;
};

// glibc has no wrapper for capget/capset and libcap is not needed for two
// calls: the 64-bit sets travel as two 32-bit words (version 3 layout).
bool readCapabilities(CapabilitySets *sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    auto join = [&](std::uint32_t __user_cap_data_struct::*field) {
        return std::uint64_t(data[0].*field) | (std::uint64_t(data[1].*field) << 32);
    };
    sets->effective = join(&__user_cap_data_struct::effective);
    sets->permitted = join(&__user_cap_data_struct::permitted);
    sets->inheritable = join(&__user_cap_data_struct::inheritable);
    return true;
}

bool writeCapabilities(const CapabilitySets &sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    for (int word = 0; word < 2; ++word) {
        data[word].effective = std::uint32_t(sets.effective >> (32 * word));
        data[word].permitted = std::uint32_t(sets.permitted >> (32 * word));
        data[word].inheritable = std::uint32_t(sets.inheritable >> (32 * word));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool fail(std::string *error, const char *what)
{
    if (error) {
        char buffer[256] = "";
        // The GNU strerror_r returns its text, which may not be the buffer.
        const char *reason = strerror_r(errno, buffer, sizeof buffer);
        *error = std::string(what) + ": " + reason;
    }
    return false;
}

bool failPlain(std::string *error, const char *what)
{
    if (error)
        *error = what;
    return false;
}

// The supplementary groups stay as they are: a set-user-ID start changes
// only the user ids, so the groups are still the user's own. The group ids
// go first, while the process may still change them.
bool switchToRealIds(std::string *error)
{
    const gid_t gid = getgid();
    const uid_t uid = getuid();
    if (setresgid(gid, gid, gid) != 0)
        return fail(error, "cannot set the group ids to the user's");
    if (setresuid(uid, uid, uid) != 0)
        return fail(error, "cannot set the user ids to the user's");
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0)
        return fail(error, "cannot read the process ids back");
    if (ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid)
        return failPlain(error, "the process ids did not change to the user's");
    // With every id the user's, there must be no way back to root.
    if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0))
        return failPlain(error, "the process could become root again");
    return true;
}

} // namespace

bool isInstalledSetuidRoot(const char *path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return false;
    return S_ISREG(info.st_mode) && (info.st_mode & S_ISUID) && info.st_uid == 0;
}

std::string runningExecutablePath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || length >= ssize_t(sizeof buffer))
        return std::string();
    return std::string(buffer, size_t(length));
}

bool installationCheckPasses()
{
    const std::string executable = runningExecutablePath();
    return !executable.empty() && isInstalledSetuidRoot(executable.c_str()) && geteuid() == 0;
}

bool keepOnlyRawNetworkAccess(std::string *error)
{
    // Without this flag the kernel empties the permitted set when the last
    // id of 0 goes away.
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0)
        return fail(error, "cannot keep capabilities across the change of user");
    if (!switchToRealIds(error))
        return false;
    if (prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        return fail(error, "cannot clear the keep-capabilities flag");

    CapabilitySets wanted;
    wanted.effective = kRawNetwork;
    wanted.permitted = kRawNetwork;
    if (!writeCapabilities(wanted))
        return fail(error, "cannot limit the capabilities to raw network access");
    // Ambient capabilities would pass to every program the user starts from
    // here; none were asked for, clear them anyway.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return fail(error, "cannot clear the ambient capabilities");

    CapabilitySets now;
    if (!readCapabilities(&now))
        return fail(error, "cannot read the capabilities back");
    if (now.effective != kRawNetwork || now.permitted != kRawNetwork || now.inheritable != 0)
        return failPlain(error, "the capabilities are not raw network access alone");
    return true;
}

bool becomeRealUser(std::string *error)
{
    if (prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        return fail(error, "cannot clear the keep-capabilities flag");
    if (!switchToRealIds(error))
        return false;
    // A user id other than 0 has lost every capability with the change; the
    // real user root keeps them, as it would by starting any program.
    if (getuid() != 0) {
        CapabilitySets now;
        if (!readCapabilities(&now))
            return fail(error, "cannot read the capabilities back");
        if (now.effective || now.permitted || now.inheritable)
            return failPlain(error, "capabilities remain after the change of user");
    }
    return true;
}
