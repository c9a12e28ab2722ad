// Linked into the test programs of ThreadSanitizer builds only.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK). GCC 12's
// ThreadSanitizer intercepts clone() and runs its after-fork bookkeeping in
// the child, which with CLONE_VM is the parent's own memory: the parent's
// thread state ends up counted as forked twice and its ignore counters
// wrong, so from then on the main thread's locks, or with other threads
// running the main thread as a whole, go unseen. Without CLONE_VM the child
// works on a copy, as a plain fork; ThreadSanitizer turns vfork() into fork()
// for the same reason. The parent still waits for the child's exec.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*body)(void *), void *stack, int flags, void *arg, ...) noexcept
{
    // The optional arguments are read whether given or not, as glibc's own
    // clone() does; the kernel looks at them only when the flags ask it to.
    va_list optional;
    va_start(optional, arg);
    auto *parentTid = va_arg(optional, pid_t *);
    void *tls = va_arg(optional, void *);
    auto *childTid = va_arg(optional, pid_t *);
    va_end(optional);

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // The next definition is ThreadSanitizer's interceptor, which calls glibc.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if (flags & CLONE_VFORK)
        flags &= ~CLONE_VM;
    return next(body, stack, flags, arg, parentTid, tls, childTid);
}
