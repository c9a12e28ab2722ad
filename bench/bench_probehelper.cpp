// The cost of the probe helper: the same trace over a namespace path of
// five routers and a target, with the engine called in this process and
// through a helper process (as the installed program runs it), taking
// turns, for TCP, UDP and ICMP. Prints the median wall times and their
// ratio (goal: at most 1.05) and whether every run found the whole path.
// Needs root; run through bench/run_bench.sh --helper [--runs N] (31 by
// default: the median of fewer ~100 ms traces moves by several per cent)
// [--plain-user] (the helper runs as "nobody" keeping raw network access
// alone, as installed: it may not hold the default source port 53, so
// each TCP trace reads the host's socket tables).
#include "benchstats.h"
#include "helperprocess.h"
#include "probeclient.h"
#include "netnsnetwork.h"
#include "tracerelay.h"
#include "velt.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <pwd.h>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int routers = 5;

struct QuietRelay : VeltRelay {
    void text(int, const char *) override {}
    void autoPorts(int, int) override {}
    void traceStarted(const struct timeval &) override {}
    void traceFinished(const struct timeval &) override {}
    void ended(int code, const char *) override { endCode = code; }
    int endCode = 1;
};

void silent(_velt_session_params *, int, void *) {}

// One trace; the wall time in ms, or a negative value when it did not
// find the whole path.
double trace(NetnsNetwork &net, int protocol, bool throughHelper)
{
    _velt_session_params *s = VeltSessionOpen();
    if (protocol == VeltProtocolUDP)
        VeltSetupUDPMode(s);
    else
        s->protocol = protocol;
    s->dport = protocol == VeltProtocolUDP ? s->dport : 8080;
    s->auto_ports = 0;
    s->resolve = 0;
    const std::string target = net.targetAddress().toStdString();
    s->target_text = target.c_str();
    QuietRelay relay;
    QElapsedTimer timer;
    timer.start();
    if (throughHelper)
        probe_client_execute(s, relay);
    else
        net.runIn(net.clientNode(), [s]() { VeltExecute(s); });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const bool whole = s->path_end_known && s->num_hops == routers && (!throughHelper || relay.endCode == 0);
    VeltSessionClose(s);
    return whole ? ms : -ms;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, argument(app.arguments(), "--runs", 31));
    const QString reason = NetnsNetwork::unavailableReason();
    if (!reason.isEmpty()) {
        fprintf(stderr, "bench_probehelper: %s\n", qPrintable(reason));
        return 1;
    }
    NetnsNetwork net(routers);
    if (!net.isUp()) {
        fprintf(stderr, "bench_probehelper: %s\n", qPrintable(net.error()));
        return 1;
    }
    // The in-process traces report nothing; only their records are read.
    VeltInitializeCallbacks(silent, silent);

    std::vector<std::string> options;
    if (app.arguments().contains("--plain-user")) {
        struct passwd entry, *found = nullptr;
        char buffer[1024];
        if (getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) != 0 || !found) {
            fprintf(stderr, "bench_probehelper: no user nobody\n");
            return 1;
        }
        options = {"--as-user", std::to_string(found->pw_uid), std::to_string(found->pw_gid)};
    }
    pid_t helper = -1;
    net.runIn(net.clientNode(), [&]() { helper = startHelperProcess(options); });
    if (helper < 0)
        return 1;

    printf("%-6s %16s %16s %8s %s\n", "method", "in-process ms", "helper ms", "ratio", "whole path");
    const std::pair<int, const char *> methods[] = {
        {VeltProtocolTCP, "tcp"}, {VeltProtocolUDP, "udp"}, {VeltProtocolICMP, "icmp"}};
    for (const auto &method : methods) {
        std::vector<double> local, remote;
        int whole = 0;
        for (int run = 0; run < runs; ++run) {
            // Taking turns spreads any drift of the machine over both.
            for (bool throughHelper : {run % 2 == 1, run % 2 == 0}) {
                const double ms = trace(net, method.first, throughHelper);
                whole += ms > 0;
                (throughHelper ? remote : local).push_back(ms > 0 ? ms : -ms);
            }
        }
        const double l = median(local), r = median(remote);
        printf("%-6s %16.1f %16.1f %8.3f %d/%d\n", method.second, l, r, l > 0 ? r / l : 0.0, whole, 2 * runs);
    }
    printf("ratio: the median wall time through the helper over the one in-process (goal: at most 1.05)\n");

    endHelperProcess(helper);
    return 0;
}
