// A relay that keeps what a trace reported, for the tests of the probe
// helper and its channel.
#pragma once

#include "tracerelay.h"

#include <atomic>
#include <mutex>
#include <string>

// text and ended take the mutex, as the trace's thread may call them while the test reads; the
// flags are atomic.
struct RecordingRelay : VeltRelay {
    void text(int severity, const char *text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        (severity == RelayError ? errors : texts) += text;
    }
    void autoPorts(int sport, int dport) override
    {
        chosenSport = sport;
        chosenDport = dport;
    }
    void traceStarted(const struct timeval &) override { started = true; }
    void traceFinished(const struct timeval &) override { finished = true; }
    void ended(int code, const char *message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        endCode = code;
        // A null message is kept as an empty string.
        endMessage = message ? message : "";
        // Counts calls, so a test can tell whether ended came once.
        ++ends;
    }

    std::mutex mutex;
    std::string texts, errors, endMessage;
    std::atomic<bool> started{false}, finished{false};
    std::atomic<int> ends{0};
    // Starts at 1: a trace that never ended does not read as success.
    int endCode = 1;
    int chosenSport = -1, chosenDport = -1;
};
