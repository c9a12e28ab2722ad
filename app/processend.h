#pragma once

// Ends the process once the application has left its event loop and its
// windows are gone. A host-name lookup blocked in the C library on a name
// server that does not answer cannot be cancelled, and Qt's lookup pool
// waits for it when the application object goes: the process would linger
// for the resolver's whole time-out after the last window closed. Everything
// the program keeps is saved by then (settings as each change is stored, the
// log as each line is written), so nothing is lost by not waiting.
[[noreturn]] void endProcess(int status);
