// What a window shows of a trace through the probe helper is what the
// engine shows in-process. The same scenario traced both ways gives the
// same hop lists and the same report rows, also when a probe's hop moved to
// the path end while it stayed in the list it was sent under; and the
// helper's texts give local times in the window's zone, not its own.

#include "clienthelper.h"
#include "extractreportinfo.h"
#include "netnsnetwork.h"
#include "probeclient.h"
#include "processzone.h"
#include "recordingrelay.h"
#include "rvtrepmodel.h"
#include "tracerun.h"
#include "veltmessages.h"

#include <QTest>

#include <optional>

namespace
{

// The probe that reaches the target with TTL 1 first, on two routers the
// third TTL's, is dropped or held: the fourth TTL's reply then comes first
// and ends the path there, until the third's reply shortens it.
constexpr int routers = 2;
constexpr int holdMs = 1500;

// What the report and the log read of a finished trace: every hop list
// with its members in order, and the summary.
QString hopLists(const _velt_session_params *s)
{
    QString text = QStringLiteral("first %1, opened %2, path end %3 (%4), target state %5\n")
                       .arg(s->first_hop)
                       .arg(s->hilength)
                       .arg(s->num_hops)
                       .arg(s->path_end_known)
                       .arg(s->target_state);
    for (int entry = 0; s->hops && entry < hop_info_size; ++entry) {
        const hop_info &h = s->hops[entry];
        if (!h.probes && h.sent == 0)
            continue;
        text += QStringLiteral("entry %1 sent %2 replies %3 flags %4:")
                    .arg(entry)
                    .arg(h.sent)
                    .arg(h.replies)
                    .arg(h.flags);
        for (const trace_packet *p = h.probes; p; p = p->next_in_hop)
            text += p->reply_time.tv_sec
                        ? QStringLiteral(" %1/%2").arg(TraceRun::text(p->replier)).arg(p->code)
                        : QStringLiteral(" -");
        text += '\n';
    }
    return text;
}

// Probes whose hop is not the entry whose list holds them.
int movedProbes(const _velt_session_params *s)
{
    int moved = 0;
    for (int entry = 0; s->hops && entry < hop_info_size; ++entry)
        for (const trace_packet *p = s->hops[entry].probes; p; p = p->next_in_hop)
            moved += p->hop != entry;
    return moved;
}

// The rows the report builds from the trace: TTL, replies/probes, the
// addresses with their anomalies.
QString reportRows(const _velt_session_params *s)
{
    RVTRepModel model;
    const int code = ExtractReportInfo(nullptr, &model, s, 0);
    QString text = QStringLiteral("code %1, last hop %2, target %3\n")
                       .arg(code)
                       .arg(model.lastHop)
                       .arg(model.targetAddress);
    for (int i = 0; i < model.hopsCount(); ++i) {
        const RVTRepModelHopItem *hop = model.hop(i);
        text += QStringLiteral("TTL%1:%2/%3").arg(hop->hopNumber).arg(hop->replies).arg(hop->probes);
        for (int ip = 0; ip < hop->ipsCount(); ++ip)
            text += QStringLiteral(" %1(%2)").arg(hop->ip(ip)->address).arg(hop->ip(ip)->anomaly);
        text += '\n';
    }
    return text;
}

// The same scenario traced in-process and through a helper: each run's
// hop lists and report rows.
void tracePair(int protocol, const QStringList &match, bool hold, bool moves, QString lists[2], QString rows[2])
{
    for (const bool throughHelper : {false, true}) {
        NetnsNetwork net(routers);
        VERIFY_NETWORK_UP(net);
        if (!match.isEmpty()) {
            const QStringList first = match + NetnsNetwork::firstPacketWithTtl(1);
            if (hold)
                QVERIFY2(net.delayIncoming(net.targetNode(), holdMs, first), qPrintable(net.error()));
            else
                QVERIFY(net.iptables(net.targetNode(),
                                     QStringList{"-A", "INPUT"} + first + QStringList{"-j", "DROP"}));
        }
        TraceRun trace;
        trace.useProtocol(protocol);
        // Two TTLs wait at most: the fourth opens while the third waits,
        // and no fifth ever does.
        trace.s->ahead_limit = 2;
        trace.s->timeout_ms = hold ? 2 * holdMs : 1000;
        if (throughHelper) {
            HelperProcess helper(net);
            QVERIFY(helper.pid > 0);
            RecordingRelay relay;
            trace.target = net.targetAddress().toStdString();
            trace.s->target_text = trace.target.c_str();
            probe_client_execute(trace.s, relay);
            QVERIFY2(relay.errors.empty(), relay.errors.c_str());
            QCOMPARE(relay.endCode, 0);
        } else {
            QVERIFY(trace.run(net, net.targetAddress()));
            QVERIFY(trace.recorder.has(EVT_DONE));
            QCOMPARE(movedProbes(trace.s) > 0, moves);
        }
        QCOMPARE(trace.s->path_end_known, 1);
        lists[throughHelper] = hopLists(trace.s);
        rows[throughHelper] = reportRows(trace.s);
        qInfo("%s:\n%s%s", throughHelper ? "through the helper" : "in-process",
              qPrintable(lists[throughHelper]), qPrintable(rows[throughHelper]));
    }
}

} // namespace

class TestHelperReport : public QObject
{
    Q_OBJECT

private slots:
    void sameListsAndRowsBothWays_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QStringList>("match");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("moves");
        const QStringList tcp{"-p", "tcp"};
        // The classic engine moves every probe that ended the path for a
        // while; the fourth TTL's first probe stays in its list.
        QTest::newRow("tcp") << int(VeltProtocolTCP) << tcp << false << true;
        QTest::newRow("udp") << int(VeltProtocolUDP) << QStringList{"-p", "udp"} << false << true;
        // An echo trace keeps one path-end probe, at its own hop.
        QTest::newRow("icmp") << int(VeltProtocolICMP)
                              << QStringList{"-p", "icmp", "--icmp-type", "echo-request"} << false << false;
        // Multi-port moves only the newest path-end probe: the fourth
        // TTL's, answered before the third's held one.
        QTest::newRow("multi-port") << int(VeltProtocolTCPMultiPort) << tcp << true << true;
        // The requests sit in the request entry with hop 0; the target's
        // echo leaves its record at the target's hop.
        QTest::newRow("rfc1393") << int(VeltProtocolRFC1393) << QStringList() << false << true;
    }
    void sameListsAndRowsBothWays()
    {
        QFETCH(int, protocol);
        QFETCH(QStringList, match);
        QFETCH(bool, hold);
        QFETCH(bool, moves);
        NETNS_REQUIRED();
        // A reply later than its hop's round trips allow counts as lost, in
        // the helper as in-process; on a machine loaded far beyond its
        // cores one may come that late in one of the two runs. The pair is
        // then traced again: a difference of the helper's own shows in
        // every pair.
        QString lists[2], rows[2];
        for (int pair = 0; pair < 3; ++pair) {
            tracePair(protocol, match, hold, moves, lists, rows);
            if (QTest::currentTestFailed() || (lists[1] == lists[0] && rows[1] == rows[0]))
                break;
        }
        QCOMPARE(lists[1], lists[0]);
        QCOMPARE(rows[1], rows[0]);
    }

    // The helper runs in a zone of its own (here UTC; the installed one
    // has no environment at all); the start and finish times in its texts
    // are the window's local times, as the window formats them itself.
    void localTimesInTheWindowsZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("utc");
        QTest::newRow("JST") << QByteArray("JST-9") << false;
        QTest::newRow("+0545") << QByteArray("<+0545>-5:45") << false;
        QTest::newRow("-03") << QByteArray("<-03>3") << false;
        QTest::newRow("EST, a zone with summer time") << QByteArray("EST5EDT,M3.2.0,M11.1.0") << false;
        QTest::newRow("UTC chosen") << QByteArray("JST-9") << true;
    }
    void localTimesInTheWindowsZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, utc);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        std::optional<HelperProcess> helper;
        {
            const ProcessZone helpersZone("UTC0");
            helper.emplace(net);
        }
        QVERIFY(helper->pid > 0);
        const ProcessZone windowsZone(zone.constData());

        TraceRun trace;
        trace.useProtocol(VeltProtocolICMP);
        trace.s->print_times = 1;
        if (utc)
            VeltSetupUTCTimes(trace.s);
        trace.target = net.targetAddress().toStdString();
        trace.s->target_text = trace.target.c_str();
        RecordingRelay relay;
        probe_client_execute(trace.s, relay);
        QCOMPARE(relay.endCode, 0);

        char start[128], finish[128];
        velt_time_text(trace.s, trace.s->start_time, time_format, start, sizeof start);
        velt_time_text(trace.s, trace.s->now, time_format, finish, sizeof finish);
        const QString texts = QString::fromStdString(relay.texts);
        QVERIFY2(texts.contains(QStringLiteral("Velt trace started at %1\n").arg(start)), qPrintable(texts));
        QVERIFY2(texts.contains(QStringLiteral("Velt trace finished at %1 (").arg(finish)),
                 qPrintable(texts));
        qInfo("%s: %s", start, finish);
    }
};

QTEST_GUILESS_MAIN(TestHelperReport)
#include "tst_helperreport.moc"
