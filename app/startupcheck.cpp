#include "startupcheck.h"

#include "probechannel.h"
#include "probehelper.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

const char *const kNotInstalledMessage =
    "Ruvanta was not properly installed on this system (missing permissions). Please re-run the installer program.";
const char *const kRootRefusedMessage =
    "Ruvanta does not run as root. Please start it as a desktop user, from the applications menu or with the "
    "command \"ruvanta\".";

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

// The helper's channel: the one descriptor it keeps.
constexpr int helperChannel = 3;

// Every descriptor closes but the channel, which moves to 3; the standard
// streams read and write nothing.
void keepOnlyChannel(int channel)
{
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3 && nothing >= 0; ++fd)
        if (nothing != fd)
            dup2(nothing, fd);
    if (channel != helperChannel)
        dup2(channel, helperChannel);
    if (syscall(SYS_close_range, helperChannel + 1, ~0u, 0) != 0) {
        // Kernels before 5.9: one by one.
        const long most = sysconf(_SC_OPEN_MAX);
        for (int fd = helperChannel + 1; fd < (most > 0 ? most : 65536); ++fd)
            close(fd);
    }
}

// The bounds of the environment block the kernel laid out at exec (fields 50
// and 51 of /proc/self/stat). In a set-user-ID start the C library has
// already unset variables such as TMPDIR from `environ`, but their text is
// still in that block.
bool environmentBlock(char *&start, char *&end)
{
    const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[2048];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The command name in parentheses may hold spaces; fields count after it.
    const char *p = std::strrchr(text, ')');
    if (!p)
        return false;
    unsigned long long values[2] = {0, 0};
    for (int field = 3; field <= 51; ++field) { // p moves to the start of `field`
        p = std::strchr(p, ' ');
        if (!p)
            return false;
        ++p;
        if (field >= 50)
            values[field - 50] = std::strtoull(p, nullptr, 10);
    }
    if (values[0] == 0 || values[1] <= values[0])
        return false;
    start = reinterpret_cast<char *>(values[0]);
    end = reinterpret_cast<char *>(values[1]);
    return true;
}

// What the user's environment said is gone, also from the copy the kernel
// shows in /proc/PID/environ.
void wipeEnvironment()
{
    for (char **entry = environ; entry && *entry; ++entry)
        std::memset(*entry, 0, std::strlen(*entry));
    char *start = nullptr, *end = nullptr;
    if (environmentBlock(start, end))
        std::memset(start, 0, std::size_t(end - start));
    clearenv();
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

bool lockDownProbeHelper(std::string *error)
{
    // The bounding set and the securebits first, while CAP_SETPCAP is held.
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (cap != CAP_NET_RAW && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return fail(error, "cannot limit the bounding set to raw network access");
    // Without a set-user-ID fix-up the change of ids below keeps what is
    // left; nothing can bring root's powers or ambient capabilities back.
    const unsigned long bits = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                               SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
                               SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
    if (prctl(PR_SET_SECUREBITS, bits, 0, 0, 0) != 0)
        return fail(error, "cannot lock the securebits");
    // The capabilities before the ids: without CAP_SETUID the switch below
    // can only go to ids the process already has.
    CapabilitySets wanted;
    wanted.effective = kRawNetwork;
    wanted.permitted = kRawNetwork;
    if (!writeCapabilities(wanted))
        return fail(error, "cannot limit the capabilities to raw network access");
    if (!switchToRealIds(error))
        return false;
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return fail(error, "cannot clear the ambient capabilities");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail(error, "cannot set no-new-privileges");
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return fail(error, "cannot make the process non-dumpable");

    CapabilitySets now;
    if (!readCapabilities(&now))
        return fail(error, "cannot read the capabilities back");
    if (now.effective != kRawNetwork || now.permitted != kRawNetwork || now.inheritable != 0)
        return failPlain(error, "the capabilities are not raw network access alone");
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if ((prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1) != (cap == CAP_NET_RAW))
            return failPlain(error, "the bounding set is not raw network access alone");
    if (prctl(PR_GET_SECUREBITS, 0, 0, 0, 0) != int(bits) || prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1 ||
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) != 0)
        return failPlain(error, "the locks did not hold");
    return true;
}

int startProbeHelper(std::string *error)
{
    int pair[2];
    if (!probe_socket_pair(pair)) {
        fail(error, "cannot make the probe helper's channel");
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        fail(error, "cannot start the probe helper");
        close(pair[0]);
        close(pair[1]);
        return -1;
    }
    if (child == 0) {
        close(pair[0]);
        keepOnlyChannel(pair[1]);
        wipeEnvironment();
        std::string reason;
        const bool locked = lockDownProbeHelper(&reason);
        // Set after the change of ids, which clears it; a parent gone
        // before that is seen here or as the channel's end.
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != parent)
            _exit(0);
        probe_send(helperChannel, locked ? std::string(1, '+') : "-" + reason);
        if (locked)
            probe_helper_serve(helperChannel);
        _exit(0);
    }
    close(pair[1]);
    std::string answer;
    if (probe_receive(pair[0], &answer) != 1 || answer.empty() || answer[0] != '+') {
        if (error)
            *error = answer.size() > 1 ? "the probe helper: " + answer.substr(1) : "the probe helper did not start";
        close(pair[0]);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return pair[0];
}

bool becomeRealUser(std::string *error)
{
    // Ambient capabilities would pass to every program started from here.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0)
        return fail(error, "cannot clear the keep-capabilities flag");
    if (!switchToRealIds(error))
        return false;
    // A change from root to another user clears the sets; a process that
    // started with capabilities of its own (ambient, or the file's) keeps
    // them through a change that is none, so they are cleared here.
    if (!writeCapabilities(CapabilitySets()))
        return fail(error, "cannot clear the capabilities");
    CapabilitySets now;
    if (!readCapabilities(&now))
        return fail(error, "cannot read the capabilities back");
    if (now.effective || now.permitted || now.inheritable ||
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_RAW, 0, 0) > 0)
        return failPlain(error, "capabilities remain after the change of user");
    return true;
}

bool runsAsRoot()
{
    uid_t real, effective, saved;
    return getresuid(&real, &effective, &saved) != 0 || real == 0 || effective == 0 || saved == 0;
}

std::vector<char *> environmentAtExec()
{
    std::vector<char *> entries;
    char *start = nullptr, *end = nullptr;
    if (environmentBlock(start, end)) {
        for (char *entry = start; entry < end; entry += strnlen(entry, std::size_t(end - entry)) + 1)
            if (*entry && std::memchr(entry, '\0', std::size_t(end - entry)))
                entries.push_back(entry);
    } else {
        for (char **entry = environ; entry && *entry; ++entry)
            entries.push_back(*entry);
    }
    entries.push_back(nullptr);
    return entries;
}
