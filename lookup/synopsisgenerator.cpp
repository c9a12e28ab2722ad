/*
 * Collects the request members into a SynopsisRequest and passes it to the SynopsisThread. The
 * thread gives back a serial that becomes currentSerial. Events from the thread are applied only
 * when their serial matches, so status texts and results from an abandoned job are consumed and
 * dropped.
 */
#include "synopsisgenerator.h"

#include "eventhandover.h"
#include "synopsisevents.h"
#include "synopsisthread.h"

SynopsisGenerator::SynopsisGenerator(QObject *parent)
    : QObject(parent), thread(new SynopsisThread(this, this))
{
    thread->start(QThread::InheritPriority);
}

SynopsisGenerator::~SynopsisGenerator()
{
    // Stops the worker before the results it could still post to go away.
    delete thread;
}

void SynopsisGenerator::GenerateSynopsis()
{
    SynopsisRequest request;
    request.mxRecords = mxRecords;
    request.aRecords = aRecords;
    request.emailAddress = emailAddress;
    request.emailDomain = emailDomain;
    request.host = host;
    request.emailMode = emailMode;
    request.nedrikSource = nedrikSource;
    request.session = session;
    // From now on, only events that carry this serial change the generator.
    currentSerial = thread->NewRequest(request);
    // The old results are cleared at once, so nothing from the previous job can be read before
    // synopsisReady.
    emailPages.clear();
    records.clear();
}

bool SynopsisGenerator::event(QEvent *event)
{
    takeHandedOver(event);
    const int type = int(event->type());
    if (type == SynopsisIdleEventType || type == SynopsisProgressEventType) {
        auto *status = static_cast<SynopsisStatusEvent *>(event);
        if (status->serial == currentSerial) {
            statusText = status->statusText;
            if (type == SynopsisIdleEventType)
                emit synopsisIdle(statusText);
            else
                emit synopsisProgress(statusText);
        }
        // A stale status event is still consumed, so it goes no further.
        return true;
    }
    if (type == SynopsisReadyEventType) {
        auto *ready = static_cast<SynopsisReadyEvent *>(event);
        if (ready->serial == currentSerial) {
            // The results are moved out of the event, which is deleted once it has been handled.
            emailPages = std::move(ready->result.emailPages);
            records = std::move(ready->result.records);
            selected = ready->result.selected;
            emailResult = ready->result.emailResult;
            emit synopsisReady(selected);
        }
        return true;
    }
    return QObject::event(event);
}
