// The probe helper of the namespace tests: a process of its own, started
// inside the client namespace of a test network; its channel is this
// process's while the fixture lives.
#pragma once

#include "helperprocess.h"
#include "netnsnetwork.h"

struct HelperProcess {
    pid_t pid = -1;

    explicit HelperProcess(NetnsNetwork &net, const std::vector<std::string> &options = {})
    {
        net.runIn(net.clientNode(), [this, &options]() { pid = startHelperProcess(options); });
    }
    ~HelperProcess() { endHelperProcess(pid); }
};
