// Where a trace's wall time goes, against what the probe schedule itself
// asks for. Traces a five-router namespace path by TCP, UDP and ICMP, with
// 0 and 10 ms of delay per hop, and prints for each method the median wall
// time of VeltExecute, the schedule's lower bound for the round trips that
// trace measured (the engine's own scheduler on a simulated clock with no
// cost at all, plus the measured set-up up to the first scheduler pass),
// and their ratio. With --timeline it prints one trace per row as a
// timeline: every engine event, every probe's send and reply, in ms from
// the call. With --loss-runs N (default 16) it then traces N times with
// every router and the target dropping 10 % of what they receive, and
// prints the mean time and what the reports held. Needs root; run through
// bench/run_bench.sh --schedule.
#include "benchstats.h"
#include "netnsnetwork.h"
#include "schedulebound.h"
#include "velt.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int routers = 5;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double msBetween(const timeval &a, const timeval &b)
{
    return timediff_ms(a.tv_sec, a.tv_usec, b.tv_sec, b.tv_usec);
}

// The engine events of the running trace with their times (one trace runs
// at a time).
struct Timeline {
    Clock::time_point begin;
    double firstPassMs = 0; // EVT_TRACE_START: set-up done, probing starts
    std::vector<std::pair<double, int>> events;
};
Timeline *running = nullptr;

void onEvent(_velt_session_params *, int code, void *)
{
    if (!running)
        return;
    const double t = msSince(running->begin);
    if (code == EVT_TRACE_START)
        running->firstPassMs = t;
    running->events.emplace_back(t, code);
}

void onError(_velt_session_params *s, int code, void *)
{
    if (const int status = velt_fatal_status(code))
        s->status = status;
}

struct Outcome {
    double wallMs = 0;
    double boundMs = -1;
    double setupMs = 0; // from the call to the first scheduler pass
    bool pathEnd = false;
    int reported = 0;        // hops in the report
    int sent = 0, lost = 0;  // probes of the reported hops
    QString hops;            // first replier of each reported hop, "*" when silent
};

QString dotted(struct in_addr a)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

void printTimeline(const _velt_session_params *s, const Timeline &timeline)
{
    std::vector<std::pair<double, std::string>> lines;
    for (const auto &[t, code] : timeline.events)
        lines.emplace_back(t, "event " + std::to_string(code));
    for (const trace_packet *p = s->probes; p; p = p->next_probe) {
        const double sent = timeline.firstPassMs + msBetween(s->start_time, p->send_time);
        lines.emplace_back(sent, "probe sent, hop " + std::to_string(p->hop));
        if (p->reply_time.tv_sec)
            lines.emplace_back(timeline.firstPassMs + msBetween(s->start_time, p->reply_time),
                               "reply, hop " + std::to_string(p->hop) + " from " +
                                   dotted(p->replier).toStdString() + ", " +
                                   std::to_string(msBetween(p->send_time, p->reply_time)) + " ms");
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[t, text] : lines)
        printf("    %9.3f  %s\n", t, text.c_str());
}

Outcome trace(NetnsNetwork &net, int protocol, bool timelineWanted)
{
    _velt_session_params *s = VeltSessionOpen();
    if (protocol == VeltProtocolUDP)
        VeltSetupUDPMode(s);
    else
        s->protocol = protocol;
    s->auto_ports = 0;
    s->quiet = 1;
    s->verbosity = timelineWanted ? 5 : 0;
    const std::string target = net.targetAddress().toStdString();
    s->target_text = target.c_str();
    Timeline timeline;
    running = &timeline;
    VeltInitializeCallbacks(onError, onEvent);
    Outcome out;
    net.runIn(net.clientNode(), [&]() {
        timeline.begin = Clock::now();
        VeltExecute(s);
        out.wallMs = msSince(timeline.begin);
    });
    running = nullptr;
    if (!s->hops) {
        VeltSessionClose(s);
        return out;
    }

    out.pathEnd = s->path_end_known;
    const int last = s->path_end_known ? s->num_hops : s->hilength - 1;
    std::vector<double> roundTrips;
    for (int hop = 0; hop < s->hilength; ++hop) {
        std::vector<double> rtts;
        QString first = QStringLiteral("*");
        for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop) {
            if (p->reply_time.tv_sec) {
                rtts.push_back(msBetween(p->send_time, p->reply_time));
                first = dotted(p->replier);
            }
            if (hop <= last) {
                out.sent++;
                out.lost += p->reply_time.tv_sec == 0;
            }
        }
        // The shortest: a bound the engine could only meet with luck.
        roundTrips.push_back(rtts.empty() ? -1 : *std::min_element(rtts.begin(), rtts.end()));
        if (hop <= last)
            out.hops += (hop ? QStringLiteral(" ") : QString()) + first;
    }
    out.reported = last + 1;
    out.setupMs = timeline.firstPassMs;
    const double schedule = scheduleLowerBoundMs(s, roundTrips, s->path_end_known ? s->num_hops : hop_info_size);
    if (schedule >= 0)
        out.boundMs = timeline.firstPassMs + schedule;
    if (timelineWanted)
        printTimeline(s, timeline);
    VeltSessionClose(s);
    return out;
}


struct Method {
    const char *name;
    int protocol;
};
const Method methods[] = {{"tcp", VeltProtocolTCP}, {"udp", VeltProtocolUDP}, {"icmp", VeltProtocolICMP}};

bool buildPath(NetnsNetwork &net, int delayMs, double lossPercent)
{
    if (!net.isUp())
        return false;
    for (int node = 1; node <= net.targetNode(); ++node) {
        if (lossPercent > 0 &&
            !net.iptables(node, {"-t", "raw", "-A", "PREROUTING", "-m", "statistic", "--mode", "random",
                                 "--probability", QString::number(lossPercent / 100), "-j", "DROP"}))
            return false;
        if (delayMs > 0 && !net.delayIncoming(node, delayMs))
            return false;
    }
    return true;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = std::max(1, argument(arguments, "--runs", 5));
    const int lossRuns = std::max(0, argument(arguments, "--loss-runs", 16));
    const bool timeline = arguments.contains(QLatin1String("--timeline"));
    const QString reason = NetnsNetwork::unavailableReason();
    if (!reason.isEmpty()) {
        fprintf(stderr, "bench_schedule: %s\n", qPrintable(reason));
        return 1;
    }

    printf("%-14s %-6s %10s %10s %10s %8s\n", "path", "method", "set-up ms", "wall ms", "bound ms", "ratio");
    for (int delayMs : {0, 10}) {
        NetnsNetwork net(routers, 79);
        if (!buildPath(net, delayMs, 0)) {
            fprintf(stderr, "bench_schedule: %s\n", qPrintable(net.error()));
            return 1;
        }
        const QString path = QStringLiteral("%1 hops, %2 ms").arg(routers + 1).arg(delayMs);
        for (const Method &method : methods) {
            if (timeline) {
                printf("timeline: %s, %s (ms from the call)\n", qPrintable(path), method.name);
                trace(net, method.protocol, true);
            }
            std::vector<double> setups, walls, bounds, ratios;
            for (int run = 0; run < runs; ++run) {
                const Outcome o = trace(net, method.protocol, false);
                setups.push_back(o.setupMs);
                walls.push_back(o.wallMs);
                bounds.push_back(o.boundMs);
                if (o.boundMs > 0)
                    ratios.push_back(o.wallMs / o.boundMs);
            }
            printf("%-14s %-6s %10.1f %10.1f %10.1f %7.3fx\n", qPrintable(path), method.name, median(setups),
                   median(walls), median(bounds), median(ratios));
            fflush(stdout);
        }
    }
    printf("ratio: median of wall time over the schedule's lower bound, per run (goal: at most 1.05)\n");

    if (lossRuns == 0)
        return 0;
    printf("\n10 %% loss at every router and the target, %d runs each\n", lossRuns);
    printf("%-14s %-6s %9s %9s %9s %8s %9s %s\n", "path", "method", "mean ms", "median", "max ms", "ends", "lost",
           "hops of the last run");
    for (int delayMs : {0, 10}) {
        NetnsNetwork net(routers, 79);
        if (!buildPath(net, delayMs, 10)) {
            fprintf(stderr, "bench_schedule: %s\n", qPrintable(net.error()));
            return 1;
        }
        const QString path = QStringLiteral("%1 hops, %2 ms").arg(routers + 1).arg(delayMs);
        for (const Method &method : methods) {
            std::vector<double> walls;
            int ends = 0, sent = 0, lost = 0;
            QString hops;
            for (int run = 0; run < lossRuns; ++run) {
                const Outcome o = trace(net, method.protocol, false);
                walls.push_back(o.wallMs);
                ends += o.pathEnd;
                sent += o.sent;
                lost += o.lost;
                hops = o.hops;
            }
            double mean = 0;
            for (double w : walls)
                mean += w / double(walls.size());
            printf("%-14s %-6s %9.1f %9.1f %9.1f %5d/%-3d %8.1f%% %s\n", qPrintable(path), method.name, mean,
                   median(walls), *std::max_element(walls.begin(), walls.end()), ends, lossRuns,
                   sent ? 100.0 * lost / sent : 0.0, qPrintable(hops));
            fflush(stdout);
        }
    }
    printf("ends: traces that found the target; lost: unanswered probes of the reported hops\n");
    return 0;
}
