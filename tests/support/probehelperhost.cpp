// A probe helper for tests and benchmarks: serves the channel it finds on
// descriptor 3 until it closes. Started with posix_spawn, so a test never
// forks a process that has threads.
#include "probehelper.h"

// Under ThreadSanitizer a report ends the helper, which fails the test's
// trace: tests do not look at how their helper ended.
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1";
}

int main()
{
    probe_helper_serve(3);
    return 0;
}
