// A probe helper for tests and benchmarks: serves the channel it finds on
// descriptor 3 until it closes. Started with posix_spawn, so a test never
// forks a process that has threads.
//
// Options:
//   --as-user UID GID   become that user keeping raw network access alone,
//                       locked down as the installed program's helper is
//                       (started as root, it stands in for the set-user-ID
//                       start: root's effective ids, the user's real ones)
//   --socket-tables DIR read the host's socket tables from DIR
#include "probehelper.h"
#include "sockettables.h"
#include "startupcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <unistd.h>

// Under ThreadSanitizer a report ends the helper, which fails the test's
// trace: tests do not look at how their helper ended.
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1";
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--as-user") == 0 && i + 2 < argc) {
            const uid_t uid = uid_t(strtoul(argv[i + 1], nullptr, 10));
            const gid_t gid = gid_t(strtoul(argv[i + 2], nullptr, 10));
            i += 2;
            std::string error;
            if (setgroups(0, nullptr) != 0 || setresgid(gid, -1, -1) != 0 || setresuid(uid, -1, -1) != 0 ||
                !lockDownProbeHelper(&error)) {
                fprintf(stderr, "probehelperhost: cannot become user %u: %s\n", unsigned(uid), error.c_str());
                return 1;
            }
        } else if (strcmp(argv[i], "--socket-tables") == 0 && i + 1 < argc) {
            probe_use_socket_tables(std::string(argv[++i]) + "/");
        } else {
            fprintf(stderr, "probehelperhost: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    probe_helper_serve(3);
    return 0;
}
