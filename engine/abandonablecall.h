// Blocking system calls that a caller can stop waiting for.
#pragma once

#include <functional>

// The system's name lookups (getnameinfo, gethostbyname2_r, getaddrinfo)
// cannot be cancelled: against a name server that does not answer they
// block for the resolver's whole time-out. A worker that runs them through
// run() can still end at once when it is told to: the call goes on on a
// thread of its own and its result is dropped when it ends.
//
// Plain C++ (no Qt): the call may end while the process is going down.
namespace AbandonableCall
{

// Runs `call` on a thread of its own and waits until it has returned (true)
// or until `stop` answers true, which it is asked every few milliseconds
// (false: the call is abandoned). An abandoned call must touch nothing but
// what it captured by value, so give it copies and shared_ptrs only.
// Without a thread to spare the call runs on the caller's thread.
bool run(std::function<void()> call, const std::function<bool()> &stop);

// Calls under way, abandoned ones included (tests wait for 0).
int running();

} // namespace AbandonableCall
