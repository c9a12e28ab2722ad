// A probe helper for tests and benchmarks: serves the channel it finds on
// descriptor 3 until it closes. Started with posix_spawn, so a test never
// forks a process that has threads.
#include "probehelper.h"

int main()
{
    probe_helper_serve(3);
    return 0;
}
