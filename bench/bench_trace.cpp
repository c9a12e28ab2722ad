// Traces the same namespace path (five routers and a target) with this
// engine and with Debian's traceroute and mtr, without and with about 10 ms
// of delay per hop, and prints the wall times, their ratios and whether
// each tool found every hop: UDP probes against traceroute and mtr, ICMP
// echo probes against traceroute -I. Needs root; run through bench/run_bench.sh,
// which installs the peers.
#include "benchstats.h"
#include "netnsnetwork.h"
#include "velt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int routers = 5;

struct Outcome {
    double ms = 0;
    bool allHops = false;
};

void silent(_velt_session_params *, int, void *) {}

// The addresses each hop should show: the routers, then the target.
QStringList expectedHops(const NetnsNetwork &net)
{
    QStringList hops;
    for (int router = 1; router <= routers; ++router)
        hops << net.routerAddress(router);
    hops << net.targetAddress();
    return hops;
}

Outcome traceWithEngine(NetnsNetwork &net, int protocol)
{
    _velt_session_params *s = VeltSessionOpen();
    VeltInitializeCallbacks(silent, silent);
    if (protocol == VeltProtocolUDP)
        VeltSetupUDPMode(s);
    else
        s->protocol = protocol;
    const std::string target = net.targetAddress().toStdString();
    s->target_text = target.c_str();
    QElapsedTimer timer;
    timer.start();
    net.runIn(net.clientNode(), [s]() { VeltExecute(s); });
    Outcome outcome{double(timer.nsecsElapsed()) / 1e6, false};
    const QStringList expected = expectedHops(net);
    outcome.allHops = s->path_end_known && s->num_hops == int(expected.size()) - 1 && s->hops;
    for (int hop = 0; outcome.allHops && hop < int(expected.size()); ++hop) {
        bool found = false;
        for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &p->replier, text, sizeof text);
            found = found || (p->reply_time.tv_sec && QString::fromLatin1(text) == expected[hop]);
        }
        outcome.allHops = found;
    }
    VeltSessionClose(s);
    return outcome;
}

// Runs a peer in the client namespace; each output line that starts with a
// hop number ("1", " 1.|--") gives that hop's addresses.
Outcome traceWithPeer(NetnsNetwork &net, const QStringList &command)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("ip"),
                  QStringList{"netns", "exec", net.nodeName(net.clientNode())} + command);
    process.waitForFinished(120000);
    Outcome outcome{double(timer.nsecsElapsed()) / 1e6, false};
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n');
    static const QRegularExpression hopLine(QStringLiteral("^\\s*(\\d+)\\.?(\\|--)?\\s+(.*)$"));
    std::map<int, QString> hops;
    for (const QString &line : lines) {
        const auto match = hopLine.match(line);
        if (match.hasMatch())
            hops[match.captured(1).toInt()] += QLatin1Char(' ') + match.captured(3) + QLatin1Char(' ');
    }
    const QStringList expected = expectedHops(net);
    outcome.allHops = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (int hop = 0; hop < int(expected.size()); ++hop)
        outcome.allHops =
            outcome.allHops && hops[hop + 1].contains(QLatin1Char(' ') + expected[hop] + QLatin1Char(' '));
    return outcome;
}

bool havePeer(const QString &program)
{
    QProcess which;
    which.start(QStringLiteral("which"), {program});
    which.waitForFinished();
    return which.exitCode() == 0;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, argument(app.arguments(), "--runs", 5));
    const QString reason = NetnsNetwork::unavailableReason();
    if (!reason.isEmpty()) {
        fprintf(stderr, "bench_trace: %s\n", qPrintable(reason));
        return 1;
    }

    // Each peer is compared with the engine row above it.
    struct Tool {
        const char *name;
        QStringList command; // empty: this engine
        int protocol;        // of this engine
    };
    std::vector<Tool> tools{{"ruvanta (udp)", {}, VeltProtocolUDP}};
    if (havePeer(QStringLiteral("traceroute")))
        tools.push_back({"traceroute -n -q 2", {"traceroute", "-n", "-q", "2"}, 0});
    if (havePeer(QStringLiteral("mtr")))
        tools.push_back({"mtr -n -r -u -c 2", {"mtr", "-n", "-r", "-u", "-c", "2"}, 0});
    tools.push_back({"ruvanta (icmp)", {}, VeltProtocolICMP});
    if (havePeer(QStringLiteral("traceroute")))
        tools.push_back({"traceroute -I -n -q 2", {"traceroute", "-I", "-n", "-q", "2"}, 0});

    printf("%-16s %-22s %10s %10s %9s %s\n", "path", "tool", "median ms", "ratio", "all hops", "");
    for (int delayMs : {0, 10}) {
        NetnsNetwork net(routers, 78);
        if (!net.isUp()) {
            fprintf(stderr, "bench_trace: %s\n", qPrintable(net.error()));
            return 1;
        }
        // Every packet entering a router or the target waits there.
        for (int node = 1; delayMs > 0 && node <= net.targetNode(); ++node) {
            if (!net.delayIncoming(node, delayMs)) {
                fprintf(stderr, "bench_trace: %s\n", qPrintable(net.error()));
                return 1;
            }
        }
        const QString path = QStringLiteral("%1 hops, %2 ms").arg(routers + 1).arg(delayMs);
        double engineMs = 0;
        for (const Tool &tool : tools) {
            std::vector<double> times;
            int complete = 0;
            for (int run = 0; run < runs; ++run) {
                QStringList command = tool.command;
                if (!command.isEmpty())
                    command << net.targetAddress();
                const Outcome outcome =
                    command.isEmpty() ? traceWithEngine(net, tool.protocol) : traceWithPeer(net, command);
                times.push_back(outcome.ms);
                complete += outcome.allHops;
            }
            const double ms = median(times);
            if (tool.command.isEmpty())
                engineMs = ms;
            printf("%-16s %-22s %10.1f %9.2fx %5d/%-3d\n", qPrintable(path), tool.name, ms,
                   engineMs > 0 ? ms / engineMs : 0.0, complete, runs);
            fflush(stdout);
        }
    }
    printf("ratio: the tool's median wall time over this engine's (above 1: this engine is faster)\n");
    return 0;
}
