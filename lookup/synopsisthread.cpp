/*
 * Runs synopsis jobs on a worker thread. NewRequest stores the latest request and raises its
 * serial under requestMutex; runJob copies both into job-private state, and GenerateAll builds the
 * result. In e-mail mode, one page is written per mail record (or per A record), and each listed
 * host goes through GenerateDNSPart; otherwise only the target host does. GenerateDNSPart runs the
 * routing, registries and intercept parts for each address and fills one SynopsisByEmail record.
 * Every step first checks abandoned(); if it is true, abandon() posts the idle text and the chain
 * unwinds with false, while a finished result is moved into a ready event for the generator.
 */
#include "synopsisthread.h"

#include "eventhandover.h"
#include "hostlookup.h"
#include "synopsisevents.h"
#include "synopsisgenerator.h"
#include "synopsishtml.h"
#include "velt.h"
#include "whois.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <cstdlib>

namespace
{

QString idleText()
{
    return QCoreApplication::translate("SynopsisThread",
                                       "A synopsis will be generated when you execute a trace.");
}

} // namespace

// The private session record exists before any job runs, so freshRegistry can always point a
// registry context at it.
SynopsisThread::SynopsisThread(QObject *parent, SynopsisGenerator *generator)
    : WorkerThread(parent), generator(generator), messageSession(std::make_unique<_velt_session_params>())
{
}

SynopsisThread::~SynopsisThread()
{
    // The worker is stopped first, then the registry context the jobs reused is closed.
    stopWorker();
    if (registry)
        w_close(registry);
}

quint64 SynopsisThread::NewRequest(const SynopsisRequest &newRequest)
{
    quint64 serial;
    {
        QMutexLocker lock(&requestMutex);
        // Only the latest request is kept: a second call before the job takes it overwrites the
        // first, whose serial is then never run.
        pending = newRequest;
        serial = ++pendingSerial;
        // latestSerial is atomic, so abandoned() can compare it with jobSerial without taking the
        // mutex.
        latestSerial.store(serial);
        // A whois exchange of the old job can last minutes against a silent
        // server; the new job must not wait for it.
        jobCancelled.store(true);
    }
    // A running job sees the new serial at its next step and returns; the
    // command stays pending and starts the pass for this request.
    doWork();
    return serial;
}

void SynopsisThread::runJob()
{
    {
        QMutexLocker lock(&requestMutex);
        // Request and serial are taken together under the mutex, so the job's copy always matches
        // its serial. Clearing jobCancelled here means that any NewRequest arriving after this
        // point cancels this job.
        request = pending;
        jobSerial = pendingSerial;
        jobCancelled.store(false);
    }
    // stopWorker() marks the thread aborted before it cancels, so a cancel
    // cleared just above is seen here.
    if (aborted())
        return;
    // Each job starts from an empty result. The second reset drops whatever GenerateAll left,
    // whether it moved the result into an event or stopped early.
    result = SynopsisResult();
    GenerateAll();
    result = SynopsisResult();
}

void SynopsisThread::cancelJob()
{
    jobCancelled.store(true);
}

bool SynopsisThread::abandoned() const
{
    // For example, job 3 is abandoned as soon as request 4 raises latestSerial to 4.
    return aborted() || latestSerial.load() != jobSerial;
}

std::function<bool()> SynopsisThread::stopCheck() const
{
    // A hanging name lookup is left behind as soon as the job is replaced
    // or the window closes.
    return [this] { return abandoned(); };
}

bool SynopsisThread::abandon()
{
    // Returns false so that callers can write "return abandon()" and unwind without posting a
    // ready event.
    postHandedOver(generator, new SynopsisIdleEvent(jobSerial, idleText()));
    return false;
}

void SynopsisThread::progress(const QString &text)
{
    postHandedOver(generator, new SynopsisProgressEvent(jobSerial, text));
}

bool SynopsisThread::GenerateAll()
{
    if (abandoned())
        return abandon();
    progress(tr("Generating synopsis..."));
    result.emailResult = request.emailMode;

    if (!request.emailMode) {
        result.selected = 0;
        if (!GenerateDNSPart(request.host))
            return false;
        postHandedOver(generator, new SynopsisReadyEvent(jobSerial, std::move(result)));
        return true;
    }

    progress(tr("Generating e-mail synopsis..."));
    const int mxCount = request.mxRecords.size();
    // For example, a domain with 0 MX records and 2 A records gives n = 2, so 2 pages are written.
    const int n = mxCount > 0 ? mxCount : request.aRecords.size();
    const QString head =
        SynopsisHtml::emailPageHead(request.emailAddress, request.emailDomain, request.host, n);
    QStringList &pages = result.emailPages;

    // Every page starts with the same head, and each row is appended to all pages, because row i
    // is plain on page i and a link on the others.
    if (mxCount > 0) {
        for (int p = 0; p < mxCount; ++p)
            pages << head;
        for (int i = 0; i < mxCount; ++i) {
            const QDnsMailExchangeRecord &record = request.mxRecords.at(i);
            const QString name = record.exchange();
            // The page shown first is that of the mail server chosen as host; if none matches,
            // selected stays 0.
            if (name == request.host)
                result.selected = i;
            HostAnswer answer;
            // The row shows the first address of the exchange, or "unknown" when the lookup fails,
            // is stopped or returns no address.
            const QString address =
                HostLookup::byName(name, &answer, stopCheck()) && !answer.addresses.isEmpty()
                    ? answer.addresses.first()
                    : QStringLiteral("unknown");
            for (int p = 0; p < mxCount; ++p)
                pages[p] += SynopsisHtml::emailMxRow(p, i, name, address, record.preference());
            if (abandoned())
                return abandon();
            // Each call pushes exactly one record, so record i in result.records belongs to page
            // i.
            if (!GenerateDNSPart(name))
                return false;
        }
    } else {
        const int aCount = request.aRecords.size();
        for (int p = 0; p < aCount; ++p)
            pages << head;
        for (int l = 0; l < aCount; ++l) {
            const QString address = request.aRecords.at(l).toString();
            if (address == request.host)
                result.selected = l;
            for (int p = 0; p < aCount; ++p)
                pages[p] += SynopsisHtml::emailARow(p, l, address);
            if (abandoned())
                return abandon();
            // Here each A record is analysed by its address text.
            if (!GenerateDNSPart(address))
                return false;
        }
    }
    for (QString &page : pages)
        page += SynopsisHtml::emailPageTail();
    postHandedOver(generator, new SynopsisReadyEvent(jobSerial, std::move(result)));
    return true;
}

bool SynopsisThread::GenerateDNSPart(const QString &host)
{
    if (abandoned())
        return abandon();
    progress(tr("Generating DNS synopsis..."));

    QString dotted;
    // A name is resolved forward and counts as found only with at least one address; an address is
    // resolved backward after isAddress has filled dotted.
    const bool nameLookup = !HostLookup::isAddress(host, &dotted);
    HostAnswer answer;
    const bool found = nameLookup
                           ? HostLookup::byName(host, &answer, stopCheck()) && !answer.addresses.isEmpty()
                           : HostLookup::byAddress(dotted, &answer, stopCheck());
    // Checked again, since stopCheck may have cut the lookup short.
    if (abandoned())
        return abandon();

    // The record is added before the parts run, so an unresolved host also gets one.
    result.records.push_back(std::make_unique<SynopsisByEmail>());
    SynopsisByEmail *record = result.records.back().get();
    record->selectedDns = 0;

    // An unresolved host gets one routing, registries and intercept sentence built from the host
    // text itself, but no DNS page.
    if (!found) {
        record->resolved = false;
        QString originOrg;
        return GenerateRoutingPart(record, host, originOrg) &&
               GenerateRegistriesPart(record, host, originOrg) && GenerateInterceptPart(record, originOrg);
    }

    record->resolved = true;
    // For an address target the list becomes that single address, so exactly one DNS page and one
    // set of sentences follow.
    if (!nameLookup)
        answer.addresses = QStringList{dotted};
    for (int j = 0; j < answer.addresses.size(); ++j) {
        if (abandoned())
            return abandon();
        const QString &address = answer.addresses.at(j);
        QString originOrg;
        if (!GenerateRoutingPart(record, address, originOrg) ||
            !GenerateRegistriesPart(record, address, originOrg) || !GenerateInterceptPart(record, originOrg))
            return false;
        // Page j is written after its sentences and is told the whole address list, so that it can
        // mark address j among the others.
        record->dnsPages << SynopsisHtml::dnsPage(nameLookup, host, answer.addresses, j, answer.officialName,
                                                  answer.aliases);
    }
    return true;
}

_whois_context *SynopsisThread::freshRegistry()
{
    // One context is reused and reinitialised for each lookup. If it cannot be made, the calling
    // part keeps its Unknown texts.
    registry = registry ? w_reinit(registry) : w_init();
    if (registry) {
        // Only the window session's host is copied; the AS flags are written into the private
        // record alone.
        messageSession->host = request.session ? request.session->host : nullptr;
        registry->session = messageSession.get();
        // Neither a window closing nor a newer request waits for a slow
        // exchange.
        registry->limits.cancel = &jobCancelled;
    }
    return registry;
}

bool SynopsisThread::GenerateRoutingPart(SynopsisByEmail *record, const QString &address, QString &originOrg)
{
    if (abandoned())
        return abandon();
    progress(tr("Generating routing synopsis..."));

    // These defaults are used when there is no context or the lookup status is non-zero; originOrg
    // then passes "Unknown" on to the registries and intercept parts.
    QString asText = QStringLiteral("0");
    QString prefix = QStringLiteral("Unknown");
    originOrg = QStringLiteral("Unknown");
    if (_whois_context *ctx = freshRegistry()) {
        messageSession->as_radb = 0;
        messageSession->as_cymru = 0;
        // Only the RIS flag can be set, and only when that source is chosen; the other AS sources
        // stay off.
        messageSession->as_ris = request.nedrikSource ? 0 : 1;
        // The address is sent as Latin-1 bytes, and the context's answers are read back as UTF-8.
        const QByteArray text = address.toLatin1();
        const int status = request.nedrikSource ? w_lookup_all_nedrik(ctx, text.constData())
                                                : w_lookup_all_riswhois(ctx, text.constData());
        if (status == 0) {
            asText = QString::fromUtf8(ctx->origin_as);
            prefix = QString::fromUtf8(ctx->prefix);
            originOrg = QString::fromUtf8(ctx->org_name);
        }
    }
    record->routing << SynopsisHtml::routingSentence(address, prefix, asText);
    return true;
}

bool SynopsisThread::GenerateRegistriesPart(SynopsisByEmail *record, const QString &address,
                                            const QString &originOrg)
{
    if (abandoned())
        return abandon();
    progress(tr("Generating registries synopsis..."));

    QString name = QStringLiteral("Unknown");
    if (_whois_context *ctx = freshRegistry()) {
        // The returned string comes from malloc or is null; it is copied into name before it is
        // freed.
        if (char *found = w_lookup_orgname(ctx, address.toLatin1().constData())) {
            name = QString::fromUtf8(found);
            free(found);
        }
    }
    record->registries << SynopsisHtml::registriesSentence(name, originOrg);
    return true;
}

bool SynopsisThread::GenerateInterceptPart(SynopsisByEmail *record, const QString &originOrg)
{
    if (abandoned())
        return abandon();
    progress(tr("Generating intercept synopsis..."));
    // The intercept sentence depends only on the origin organisation found by the routing part.
    record->intercept << SynopsisHtml::interceptSentence(originOrg);
    return true;
}
