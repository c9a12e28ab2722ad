// The probe helper as a program of its own, serving the channel on the
// descriptor named by its argument: what helperprocess.h starts in
// ThreadSanitizer builds, which cannot follow a forked child that starts
// threads.
#include "probehelper.h"

#include <cstdlib>

// A report ends the helper, which fails the test's trace: tests do not look
// at how their helper ended.
extern "C" const char *__tsan_default_options()
{
    return "halt_on_error=1";
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    probe_helper_serve(std::atoi(argv[1]));
    return 0;
}
