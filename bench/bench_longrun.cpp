// What a long continuous Run costs the window: the end of each trace (answers
// of the shared resolver, the report tree rebuilt, the synopsis counts, the
// statistics row, the event loop's turn that lays out and paints the Stats
// tab) through the report frame and resolver the window uses, for 100,000
// traces whose path has one fresh replier each (a load balancer, or a host
// forging replies): 100,000 distinct addresses in the AS, host and place
// caches. Prints the trace-end cost around 1 k and 100 k traces (goal: ratio
// at most 2) and the heap in use as the Run grows (goal: bounded). Nothing
// leaves the process: AS questions carry no lookup session and every host
// name is answered before a row asks for it.
//
//   bench_longrun [traces]      (default 100000)
#include "benchstats.h"
#include "asnresolver.h"
#include "lookupevents.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreebuilder.h"
#include "rvtrepmodel.h"
#include "testsettings.h"
#include "vitalstatisticsrows.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace
{

constexpr int Hops = 12;
constexpr int BalancedHop = 6; // answers from a fresh address at every trace
constexpr int SessionId = 1;

QString stableHop(int hop)
{
    return QStringLiteral("45.0.0.%1").arg(hop);
}

QString freshAddress(int trace)
{
    return QStringLiteral("45.%1.%2.%3").arg(1 + (trace >> 16)).arg(trace >> 8 & 255).arg(trace & 255);
}

QString hopAddress(int hop, int trace)
{
    return hop == BalancedHop ? freshAddress(trace) : stableHop(hop);
}

double heapMiB()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// What the workers would post for an address, delivered as the GUI thread
// delivers a posted event.
void answer(ASNResolver &resolver, const QString &ip, int n)
{
    ResolvedEvent as(RisSource);
    as.item.ip = ip;
    as.item.asn = 64500 + n % 500;
    as.item.network = QStringLiteral("NET-%1").arg(n % 500);
    QCoreApplication::sendEvent(&resolver, &as);
    HostNameAcquiredEvent host;
    host.item.ip = ip;
    host.item.hostName = QStringLiteral("ae-%1.edge%2.pop.example.net").arg(n % 7).arg(n);
    QCoreApplication::sendEvent(&resolver, &host);
    GeoLocatedEvent place(false);
    place.item.ip = ip;
    place.item.latitude = 48.0 + n % 10;
    place.item.longitude = 2.0 + n % 10;
    place.item.country = QStringLiteral("FR");
    place.item.region = QStringLiteral("Ile-de-France");
    place.item.city = QStringLiteral("Paris %1").arg(n % 100);
    QCoreApplication::sendEvent(&resolver, &place);
}

void fillModel(RVTRepModel &model, int trace)
{
    model.Clear();
    model.firstTtl = 1;
    model.sessionId = SessionId;
    model.targetAddress = stableHop(Hops);
    for (int hop = 1; hop <= Hops; ++hop) {
        for (int probe = 0; probe < 3; ++probe)
            model.AddInfoItem(hop, hopAddress(hop, trace), true, 2.0 * hop + probe * 0.3, 0);
    }
}

// The window's end of a trace: the report begins, the tree is rebuilt and
// counted, the statistics are updated, the light asks whether the target
// was reached; then the event loop turns. Returns the ms of each phase.
struct Phases {
    double answers = 0, tree = 0, statistics = 0, eventLoop = 0;
    double total() const { return answers + tree + statistics + eventLoop; }
};

Phases endTrace(ReportTabsFrame &frame, RVTRepModel &model, const QDateTime &start)
{
    Phases ms;
    QElapsedTimer clock;
    clock.start();
    frame.ClearReport();
    ReportTreeBuilder::GenerateDisplayTree(&model, frame.ui->TraceReportTree, frame.delegate, true);
    const QTreeWidget *tree = frame.ui->TraceReportTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        frame.IncSynHopCount(tree->topLevelItem(i)->text(1));
        frame.IncSynNetCount(tree->topLevelItem(i)->text(4));
    }
    ms.tree = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    const QString format = QStringLiteral("dd-MMM-yy HH:mm:ss");
    frame.UpdateStatistics(0, stableHop(Hops), QStringLiteral("www.example.com"), 80,
                           QStringLiteral("10.0.0.5"), 40000, QString(), QStringLiteral("eth0"),
                           QLocale::c().toString(start, format),
                           QLocale::c().toString(start.addSecs(1), format));
    frame.isTraceBlocked();
    ms.statistics = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    QCoreApplication::processEvents();
    ms.eventLoop = double(clock.nsecsElapsed()) / 1e6;
    return ms;
}


// Medians of each phase and of the whole, in ms.
Phases medians(const std::vector<Phases> &runs, double *total)
{
    std::vector<double> answers, tree, statistics, eventLoop, whole;
    for (const Phases &p : runs) {
        answers.push_back(p.answers);
        tree.push_back(p.tree);
        statistics.push_back(p.statistics);
        eventLoop.push_back(p.eventLoop);
        whole.push_back(p.total());
    }
    *total = median(whole);
    Phases m;
    m.answers = median(answers);
    m.tree = median(tree);
    m.statistics = median(statistics);
    m.eventLoop = median(eventLoop);
    return m;
}

void printCost(const char *when, const Phases &m, double total)
{
    std::printf("  %-7s %7.3f ms  (answers %.3f, report tree %.3f, statistics %.3f, event loop %.3f)\n", when,
                total, m.answers, m.tree, m.statistics, m.eventLoop);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestSettings settings;
    const int traces = argc > 1 ? std::max(2000, atoi(argv[1])) : 100000;

    ASNResolver resolver(nullptr, RisSource);
    QWidget top;
    top.resize(1100, 700);
    auto *frame = new ReportTabsFrame(&top);
    frame->resize(1100, 700);
    frame->SetOwnLookupSources({&resolver, SessionId, nullptr, nullptr});
    QObject::connect(&resolver, &ASNResolver::ipresolved, frame, &ReportTabsFrame::IPResolved);
    QObject::connect(&resolver, &ASNResolver::nameaquired, frame, &ReportTabsFrame::NameAcquired);
    frame->ui->ReportTabs->setCurrentIndex(5); // the Stats tab, where the rows pile up
    RVTRepModel model;
    model.setResolver(&resolver);

    for (int hop = 1; hop <= Hops; ++hop)
        answer(resolver, stableHop(hop), hop);
    QCoreApplication::processEvents();
    const double baseline = heapMiB();

    std::printf("long Run: %d traces, %d hops, one fresh replier per trace\n", traces, Hops);
    std::printf("limits: %d Vital Statistics rows; %d AS, %d host and %d place answers\n",
                int(frame->vitalRows->limit()), int(ASNResolver::AsnCacheLimit),
                int(ASNResolver::HostCacheLimit), int(ASNResolver::GeoCacheLimit));

    const QDateTime begin(QDate(2026, 6, 1), QTime(0, 0));
    const int window = 500;
    const int early = 1000; // "at 1 k": the traces just before it
    // The frame is shown (and painted at every trace) while a cost is
    // measured; in between it is hidden, so the Run gets through its
    // traces in minutes.
    const auto measured = [&](int trace) {
        return (trace >= early - 2 * window && trace < early) || trace >= traces - 2 * window;
    };
    const int settled = 20000; // every limit is reached well before
    std::vector<Phases> earlyCosts, lateCosts;
    double heapSettled = 0;
    QElapsedTimer clock;
    for (int trace = 0; trace < traces; ++trace) {
        if (measured(trace) != top.isVisible())
            top.setVisible(measured(trace));
        clock.start();
        answer(resolver, freshAddress(trace), trace);
        const double answers = double(clock.nsecsElapsed()) / 1e6;
        fillModel(model, trace); // the engine thread's part, not the GUI thread's
        Phases ms = endTrace(*frame, model, begin.addSecs(2 * qint64(trace)));
        ms.answers = answers;
        if (trace >= early - window && trace < early)
            earlyCosts.push_back(ms);
        if (trace >= traces - window)
            lateCosts.push_back(ms);
        const int done = trace + 1;
        if (done == settled)
            heapSettled = heapMiB();
        if (done == 1000 || done == 10000 || done == settled || done == traces / 2 || done == traces) {
            std::printf("after %6d traces: heap %.1f MiB above the start, %d rows listed\n", done,
                        heapMiB() - baseline, frame->ui->SessionStatTreeWidget->topLevelItemCount());
            std::fflush(stdout);
        }
    }
    double at1k = 0, atEnd = 0;
    const Phases early1k = medians(earlyCosts, &at1k);
    const Phases late = medians(lateCosts, &atEnd);
    std::printf("trace-end cost, median of %d traces:\n", window);
    printCost("at 1 k", early1k, at1k);
    const QByteArray lateName = QByteArray::number(traces / 1000) + " k";
    printCost(("at " + lateName).constData(), late, atEnd);
    std::printf("ratio %.2f (goal <= 2)\n", atEnd / at1k);
    if (traces > settled)
        std::printf("heap: bounded at %.1f MiB above the start once the limits are reached; %+.2f MiB "
                    "from %d k to %s traces (goal: about 0)\n",
                    heapSettled - baseline, heapMiB() - heapSettled, settled / 1000, lateName.constData());
    return 0;
}
