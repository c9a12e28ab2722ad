// Moves the calling thread into a network namespace of the test network
// while it lives, and back when it goes. Threads started meanwhile (a
// window's engine thread, the shared resolver's threads) are born in that
// namespace and stay there: a window built inside traces from that node.
#pragma once

class NetnsNetwork;

class InNamespace
{
public:
    InNamespace(const NetnsNetwork &net, int node);
    ~InNamespace();
    InNamespace(const InNamespace &) = delete;
    InNamespace &operator=(const InNamespace &) = delete;

    bool entered() const { return isIn; }
    // The thread stays when this goes: for a test that takes the whole
    // process into the namespace before it starts any thread.
    void stay() { staying = true; }

private:
    int original = -1;
    bool isIn = false;
    bool staying = false;
};
