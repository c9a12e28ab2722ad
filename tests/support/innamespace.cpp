/*
 * Remembers the thread's current network namespace so the destructor can return to it, then moves
 * the thread into the node's named namespace. entered() is true only when both opens and the
 * switch succeeded.
 */
#include "innamespace.h"

#include "netnsnetwork.h"

#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

InNamespace::InNamespace(const NetnsNetwork &net, int node)
{
    // thread-self, because setns changes only the calling thread, and that thread is the one that
    // must come back.
    original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(QFile::encodeName("/run/netns/" + net.nodeName(node)).constData(), O_RDONLY | O_CLOEXEC);
    isIn = original >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        close(target);
}

InNamespace::~InNamespace()
{
    if (isIn && !staying)
        setns(original, CLONE_NEWNET);
    if (original >= 0)
        close(original);
}
