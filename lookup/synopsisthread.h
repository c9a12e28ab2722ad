// The worker that writes a window's target synopsis: the e-mail section,
// then per analysed host its DNS pages and its routing, registries and
// lawful-intercept sentences from the registries.
#pragma once

#include "synopsisrequest.h"
#include "workerthread.h"

#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>

class SynopsisGenerator;
struct _whois_context;

// One job at a time, for the latest request. A new request abandons the
// running job at its next step without anybody waiting for it: the job
// only ever writes its own copy of the request and its own result, which it
// hands to the generator inside the event that announces it. Every event
// carries the job's serial.
class SynopsisThread : public WorkerThread
{
    Q_OBJECT

public:
    SynopsisThread(QObject *parent, SynopsisGenerator *generator);
    ~SynopsisThread() override;

    // GUI thread: makes the request the next job's and abandons the running
    // job, if any; returns at once with the serial of the new job.
    quint64 NewRequest(const SynopsisRequest &request);

protected:
    void runJob() override;
    void cancelJob() override;

private:
    bool GenerateAll();
    bool GenerateDNSPart(const QString &host);
    bool GenerateRoutingPart(SynopsisByEmail *record, const QString &address, QString &originOrg);
    bool GenerateRegistriesPart(SynopsisByEmail *record, const QString &address, const QString &originOrg);
    bool GenerateInterceptPart(SynopsisByEmail *record, const QString &originOrg);

    // The job has been replaced by a newer request or the thread is ending.
    bool abandoned() const;
    // abandoned(), for the name lookups to poll.
    std::function<bool()> stopCheck() const;
    // Posts the idle text (1050) and returns false for the caller to return.
    bool abandon();
    void progress(const QString &text);
    // The registry context, made on first use and reset for each lookup.
    _whois_context *freshRegistry();

    SynopsisGenerator *generator;

    QMutex requestMutex;
    SynopsisRequest pending;   // guarded by requestMutex
    quint64 pendingSerial = 0; // guarded by requestMutex
    std::atomic<quint64> latestSerial{0};
    // Set when the running job is replaced or the thread ends; it abandons
    // the registry exchange in progress. Cleared for each job under
    // requestMutex, together with taking the request.
    std::atomic<bool> jobCancelled{false};

    // The running job; worker thread only.
    SynopsisRequest request;
    quint64 jobSerial = 0;
    SynopsisResult result;
    _whois_context *registry = nullptr;
    // The registry client reports through a session record. This private
    // one carries the AS-source flags of each lookup, so the worker never
    // writes the window's lookup session, which other threads read.
    std::unique_ptr<_velt_session_params> messageSession;
};
