// One engine run inside a namespace network, with its recorded callbacks
// and the questions the trace tests ask of the finished session.
#pragma once

#include "eventrecorder.h"
#include "netnsnetwork.h"
#include "ownedsession.h"
#include "velt.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <arpa/inet.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Ends the calling test function when a namespace network did not come up.
#define VERIFY_NETWORK_UP(net) QVERIFY2((net).isUp(), qPrintable((net).error()))

// TraceRun::verifyWholePath(), ending the calling test function on failure.
#define VERIFY_WHOLE_PATH(trace, net)                                                                        \
    do {                                                                                                     \
        (trace).verifyWholePath(net);                                                                        \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

struct TraceRun : OwnedSession {
    EventRecorder recorder;
    std::string target;

    TraceRun()
    {
        s->host = &recorder;
        s->auto_ports = 0;
        s->quiet = 1;
        s->timeout_ms = 300;
        s->max_ttl = 8;
    }

    static constexpr int defaultPort = 8080;

    // The trace method set the way a window sets it: UDP through its
    // setter, the others by the field; the TCP methods probe `port`.
    void useProtocol(int protocol, int port = defaultPort)
    {
        if (protocol == VeltProtocolUDP) {
            VeltSetupUDPMode(s);
            return;
        }
        s->protocol = protocol;
        if (protocol == VeltProtocolTCP || protocol == VeltProtocolTCPMultiPort)
            s->dport = port;
    }

    // The trace methods with their names, for the rows of test tables.
    static std::vector<std::pair<int, QString>> methods()
    {
        return {{VeltProtocolTCP, "tcp"},
                {VeltProtocolUDP, "udp"},
                {VeltProtocolICMP, "icmp"},
                {VeltProtocolTCPMultiPort, "multi-port"}};
    }

    bool run(NetnsNetwork &net, const QString &to)
    {
        target = to.toStdString();
        s->target_text = target.c_str();
        EventRecorder::install();
        return net.runIn(net.clientNode(), [this]() { VeltExecute(s); });
    }

    // Runs two traces at once, each on its own thread, as two windows of
    // one process would; true when both ran.
    static bool runSideBySide(TraceRun &first, TraceRun &second, NetnsNetwork &net, const QString &to)
    {
        bool ranFirst = false, ranSecond = false;
        std::thread a([&]() { ranFirst = first.run(net, to); });
        std::thread b([&]() { ranSecond = second.run(net, to); });
        a.join();
        b.join();
        return ranFirst && ranSecond;
    }

    static QString text(struct in_addr address)
    {
        char buffer[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &address, buffer, sizeof buffer);
        return QString::fromLatin1(buffer);
    }

    // The first replier of a hop as the report names it ("" when silent).
    QString replier(int hop) const
    {
        if (!s->hops)
            return QString();
        const trace_packet *found = nullptr;
        for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop)
            if (p->reply_time.tv_sec != 0)
                found = p; // oldest answered
        return found ? text(found->replier) : QString();
    }

    // The repliers of hops 0 .. count - 1, as replier() names them.
    QStringList repliers(int count) const
    {
        QStringList out;
        for (int hop = 0; hop < count; ++hop)
            out << replier(hop);
        return out;
    }

    // A trace that ran cleanly to the target of `net`: no error or warning,
    // concluded, the path end at the target, every router and the target
    // in turn, a report line for each and no "no reply" line. Called
    // through VERIFY_WHOLE_PATH, so that a failure ends the test function.
    void verifyWholePath(const NetnsNetwork &net) const
    {
        QVERIFY2(recorder.errors.empty(), "no errors or warnings");
        QVERIFY(recorder.has(EVT_DONE));
        QCOMPARE(s->path_end_known, 1);
        QCOMPARE(s->num_hops, net.routers());
        QCOMPARE(repliers(net.routers() + 1), net.pathAddresses());
        QList<int> hops;
        for (int hop = 0; hop <= net.routers(); ++hop)
            hops << hop;
        QCOMPARE(reportedHops(), hops);
        QVERIFY(!recorder.has(EVT_NO_TARGET_REPLY));
    }

    // Hop indexes that got a report line (EVT_HOP), in order.
    QList<int> reportedHops() const
    {
        QList<int> hops;
        for (const RecordedEvent &e : recorder.all(EVT_HOP))
            hops << e.a;
        return hops;
    }
};

// A trace through a network of `routers` routers to its target, by one
// trace method (VeltProtocol); the TCP methods probe `port`. Check the
// network with VERIFY_NETWORK_UP before running.
struct NetworkTrace : TraceRun {
    NetnsNetwork net;

    NetworkTrace(int routers, int protocol, int port = TraceRun::defaultPort) : net(routers)
    {
        useProtocol(protocol, port);
    }
    using TraceRun::run;
    bool run() { return run(net, net.targetAddress()); }
};
