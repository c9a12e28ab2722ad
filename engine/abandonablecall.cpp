#include "abandonablecall.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{

// How often a waiting caller asks whether to stop: the longest a close
// waits for a lookup that hangs.
constexpr std::chrono::milliseconds StopCheck(10);

std::atomic<int> callsUnderWay{0};

// Shared by the caller and the call's thread; the last to let go frees it.
struct CallState {
    std::function<void()> call;
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false; // guarded by mutex
};

} // namespace

namespace AbandonableCall
{

bool run(std::function<void()> call, const std::function<bool()> &stop)
{
    auto state = std::make_shared<CallState>();
    state->call = std::move(call);
    ++callsUnderWay;
    try {
        std::thread([state] {
            state->call();
            // What the call captured goes here, on its own thread.
            state->call = nullptr;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
            }
            state->returned.notify_all();
            --callsUnderWay;
        }).detach();
    } catch (const std::system_error &) {
        --callsUnderWay;
        state->call();
        return true;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        if (stop())
            return false;
        state->returned.wait_for(lock, StopCheck);
    }
    return true;
}

int running()
{
    return callsUnderWay.load();
}

} // namespace AbandonableCall
