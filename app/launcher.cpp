// The program users start (bin/ruvanta, set-user-ID root): the installation
// check, the probe helper, the change of user, then the window program.
// It links no Qt: see windowlaunch.h.

#include "windowlaunch.h"

int main(int, char **argv)
{
    return launchWindowProgram(RUVANTA_WINDOW_PROGRAM, argv);
}
