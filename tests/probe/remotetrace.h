// A trace through the probe helper, run as a window runs it, on a thread of
// its own, for the tests of the helper.
#pragma once

#include "probeclient.h"
#include "recordingrelay.h"
#include "tracerun.h"

#include <QString>

#include <atomic>
#include <thread>

// A trace of `run` through the helper, on a thread of its own.
struct RemoteTrace {
    RecordingRelay relay;
    std::thread thread;
    std::atomic<bool> returned{false};

    void start(TraceRun &run, const QString &target)
    {
        session = run.s;
        run.target = target.toStdString();
        run.s->target_text = run.target.c_str();
        thread = std::thread([this, &run]() {
            probe_client_execute(run.s, relay);
            returned = true;
        });
    }
    void finish()
    {
        if (thread.joinable())
            thread.join();
    }
    // A test that failed half-way leaves no trace waiting.
    ~RemoteTrace()
    {
        if (session && !returned)
            VeltSessionStop(session);
        finish();
    }
    _velt_session_params *session = nullptr;
};
