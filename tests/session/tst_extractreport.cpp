// The report extraction on hand-made hop tables: results per probe, silent
// hops, the three anomaly rules, the result code and the table's bounds.
#include "eventcollector.h"
#include "extractreportinfo.h"
#include "hopanomaly.h"
#include "rvtrepmodel.h"
#include "velt.h"

#include <QtTest>

#include <arpa/inet.h>
#include <deque>

namespace
{

// A session with its own hop table and probes, built by the test.
struct HopTable {
    _velt_session_params s{};
    std::vector<hop_info> hops = std::vector<hop_info>(hop_info_size);
    std::deque<trace_packet> probes;

    HopTable()
    {
        s.hops = hops.data();
        inet_pton(AF_INET, "10.1.1.9", &s.target_addr);
    }

    // Adds a probe to hop i (it becomes the newest of the hop's list).
    void probe(int i, const char *replier, double ms, int code = -2)
    {
        trace_packet &p = probes.emplace_back();
        p.code = code;
        p.send_time = {1000, 900000};
        if (replier) {
            inet_pton(AF_INET, replier, &p.replier);
            const long usec = 900000 + long(ms * 1000);
            p.reply_time = {1000 + usec / 1000000, usec % 1000000};
            hops[size_t(i)].replies++;
            hops[size_t(i)].last_reply = p.reply_time;
        }
        p.next_in_hop = hops[size_t(i)].probes;
        hops[size_t(i)].probes = &p;
        if (s.hilength < i + 1)
            s.hilength = i + 1;
    }
    void silent(int i) { probe(i, nullptr, 0); }
};

struct Row {
    int hop;
    QString address;
    int anomaly;
};

// Every (hop, address, anomaly) the model holds; silent hops have no
// address.
QList<Row> rows(const RVTRepModel &model)
{
    QList<Row> list;
    for (int i = 0; i < model.hopsCount(); ++i) {
        const RVTRepModelHopItem *h = model.hop(i);
        if (h->ipsCount() == 0)
            list.append({h->hopNumber, QString(), 0});
        for (int j = 0; j < h->ipsCount(); ++j)
            list.append({h->hopNumber, h->ip(j)->address, h->ip(j)->anomaly});
    }
    return list;
}

int anomalyOf(const RVTRepModel &model, int hopNumber)
{
    RVTRepModelHopItem *h = model.find_hop(hopNumber, nullptr);
    return h && h->ipsCount() ? h->ip(0)->anomaly : -1;
}

} // namespace

class TestExtractReport : public QObject
{
    Q_OBJECT

private slots:
    void nothingAnswered()
    {
        HopTable t;
        for (int i = 0; i < 5; ++i)
            t.silent(i);
        EventCollector window;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(&window, &model, &t.s, 3), -10);
        window.deliver();
        QCOMPARE(window.types(), QList<int>{BeginReportEventType});
        QCOMPARE(window.events[0].sessionId, 3);
        QCOMPARE(model.hopsCount(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(model.hop(i)->hopNumber, i + 1);
            QCOMPARE(model.hop(i)->probes, 1u);
            QCOMPARE(model.hop(i)->replies, 0u);
        }
        QCOMPARE(model.lastHop, 4);
        QCOMPARE(model.firstTtl, 0);
        QCOMPARE(model.targetAddress, QString("10.1.1.9"));
    }

    void probesOfAHop()
    {
        // Three answers from two addresses: three results with one anomaly.
        HopTable t;
        t.probe(0, "10.0.0.1", 1.0);
        t.probe(1, "10.0.1.1", 2.0);
        t.probe(1, "10.0.1.2", 4.0);
        t.probe(1, "10.0.1.1", 6.0);
        t.silent(1);
        t.hops[1].state = 0;
        t.hops[2].state = 1;
        t.probe(2, "10.1.1.9", 3.0, -1);
        t.s.num_hops = 2;
        t.s.path_end_known = 1;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), -1);
        QCOMPARE(model.hopsCount(), 3);
        const RVTRepModelHopItem *h = model.hop(1);
        QCOMPARE(h->replies, 3u);
        QCOMPARE(h->probes, 4u); // the unanswered probe counts as lost
        QCOMPARE(h->loss, 25.0);
        QCOMPARE(h->ipsCount(), 2);
        QCOMPARE(h->minRtt, 2.0);
        QCOMPARE(h->maxRtt, 6.0);
        for (int j = 0; j < h->ipsCount(); ++j)
            QCOMPARE(h->ip(j)->anomaly, int(StatefulFirewallAnomaly));
        QCOMPARE(model.lastHop, 2);
    }

    // Probes lost at a hop that answered others show as the hop's loss; a
    // hop that never answered is one lost result (100 %).
    void lossOfAnsweringHops()
    {
        HopTable t;
        t.silent(0);
        t.probe(0, "10.0.0.1", 4.0);
        t.silent(0);
        t.silent(1);
        t.silent(1);
        t.probe(2, "10.1.1.9", 3.0, -1);
        t.probe(2, "10.1.1.9", 5.0, -1);
        t.s.num_hops = 2;
        t.s.path_end_known = 1;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), -1);
        QCOMPARE(model.hopsCount(), 3);
        QCOMPARE(model.hop(0)->probes, 3u);
        QCOMPARE(model.hop(0)->replies, 1u);
        QCOMPARE(qRound(model.hop(0)->loss * 100), 6667);
        QCOMPARE(model.hop(0)->minRtt, 4.0);
        QCOMPARE(model.hop(0)->avgRtt, 4.0);
        QCOMPARE(model.hop(1)->loss, 100.0);
        QCOMPARE(model.hop(1)->ipsCount(), 0);
        QCOMPARE(model.hop(2)->loss, 0.0);
        QCOMPARE(model.hop(2)->avgRtt, 4.0);
    }

    // Adaptive mode: unanswered probes count only with flags the hop did
    // answer (here SYN); its unanswered FIN and SYN|ACK probes were filtered.
    void adaptiveLossCountsAnsweredFlagsOnly()
    {
        HopTable t;
        const auto flagged = [&t](unsigned char flags) {
            t.probes.back().packet[template_tcp_offset + 13] = flags;
        };
        for (unsigned char flags : {0x01, 0x01, 0x12, 0x12}) {
            t.silent(0);
            flagged(flags);
        }
        t.probe(0, "10.0.0.1", 4.0);
        flagged(0x02);
        t.silent(0);
        flagged(0x02);
        t.s.adaptive = 1;
        RVTRepModel model;
        ExtractReportInfo(nullptr, &model, &t.s, 0);
        QCOMPARE(model.hop(0)->probes, 2u);
        QCOMPARE(model.hop(0)->loss, 50.0);

        t.s.adaptive = 0; // every probe had the same flags as far as the hop knows
        RVTRepModel plain;
        ExtractReportInfo(nullptr, &plain, &t.s, 0);
        QCOMPARE(plain.hop(0)->probes, 6u);
    }

    // The rules on a path whose target answers at hop index `targetAt`
    // after `silentRun` silent hops; each case sets one hop's states.
    void anomalies_data()
    {
        QTest::addColumn<int>("targetAt");
        QTest::addColumn<int>("silentRun");
        QTest::addColumn<int>("hop");   // hop index whose states the case sets
        QTest::addColumn<int>("state"); // its state
        QTest::addColumn<int>("next");  // state of the hop after it
        QTest::addColumn<bool>("nextAnswered");
        QTest::addColumn<int>("anomaly"); // expected anomaly of `hop`

        QTest::newRow("plain") << 5 << 0 << 1 << 0 << 0 << true << int(NoAnomaly);
        QTest::newRow("fin then syn answered")
            << 5 << 0 << 1 << 0 << 1 << true << int(StatefulFirewallAnomaly);
        QTest::newRow("fin then syn silent") << 5 << 2 << 2 << 0 << 1 << false << int(NoAnomaly);
        QTest::newRow("syn then syn") << 5 << 0 << 1 << 1 << 1 << true << int(NoAnomaly);
        QTest::newRow("flag filter before target")
            << 5 << 0 << 4 << 0 << 18 << true << int(FlagFilterAnomaly);
        QTest::newRow("flag filter not before target") << 5 << 0 << 2 << 0 << 18 << true << int(NoAnomaly);
        QTest::newRow("synack hop gets no filter") << 5 << 0 << 4 << 18 << 18 << true << int(NoAnomaly);
        QTest::newRow("bsd bug overrides firewall") << 9 << 4 << 9 << 0 << 1 << true << int(ReusedTtlAnomaly);
        QTest::newRow("bsd bug, run 4 of 9") << 9 << 4 << 9 << 0 << 0 << false << int(ReusedTtlAnomaly);
        QTest::newRow("no bsd bug, run 3 of 9") << 9 << 3 << 9 << 0 << 0 << false << int(NoAnomaly);
        QTest::newRow("bsd bug, run 10 of 11") << 11 << 10 << 11 << 0 << 0 << false << int(ReusedTtlAnomaly);
        QTest::newRow("num_hops 3 never bsd") << 3 << 2 << 3 << 0 << 0 << false << int(NoAnomaly);
        QTest::newRow("num_hops 4 bsd") << 4 << 2 << 4 << 0 << 0 << false << int(ReusedTtlAnomaly);
    }
    void anomalies()
    {
        QFETCH(int, targetAt);
        QFETCH(int, silentRun);
        QFETCH(int, hop);
        QFETCH(int, state);
        QFETCH(int, next);
        QFETCH(bool, nextAnswered);
        HopTable t;
        const int firstSilent = targetAt - silentRun;
        for (int i = 0; i < targetAt; ++i) {
            if (i >= firstSilent)
                t.silent(i);
            else
                t.probe(i, qPrintable(QString("10.0.%1.1").arg(i)), 1.0 + i);
        }
        t.probe(targetAt, "10.1.1.9", 9.0, -1);
        t.hops[size_t(targetAt)].flags = 1;
        t.s.num_hops = targetAt;
        t.s.path_end_known = 1;
        t.hops[size_t(hop)].state = uint16_t(state);
        t.hops[size_t(hop) + 1].state = uint16_t(next);
        hop_info &after = t.hops[size_t(hop) + 1];
        if (!nextAnswered)
            after.last_reply = {};
        else if (after.last_reply.tv_sec == 0)
            after.last_reply = {1000, 1};
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), -1);
        QTEST(anomalyOf(model, hop + 1), "anomaly");
        // Silent hops carry no anomaly.
        for (const Row &r : rows(model))
            if (r.address.isEmpty())
                QCOMPARE(r.anomaly, 0);
    }

    void resultCode_data()
    {
        QTest::addColumn<int>("lastProbeCode");
        QTest::addColumn<bool>("beyondLastHop");
        QTest::addColumn<int>("result");
        QTest::newRow("time exceeded") << -2 << false << -2;
        QTest::newRow("unreachable") << 13 << false << 13;
        QTest::newRow("beyond the last hop") << -1 << true << 3;
    }
    void resultCode()
    {
        QFETCH(int, lastProbeCode);
        QFETCH(bool, beyondLastHop);
        HopTable t;
        t.probe(0, "10.0.0.1", 1.0);
        t.probe(1, "10.0.1.1", 1.0, 3);
        t.probe(2, "10.0.2.1", 1.0, lastProbeCode);
        t.s.num_hops = beyondLastHop ? 1 : 0;
        t.s.path_end_known = beyondLastHop;
        RVTRepModel model;
        QTEST(ExtractReportInfo(nullptr, &model, &t.s, 0), "result");
        // Answers beyond the last hop still enter the model.
        QCOMPARE(model.hopsCount(), 3);
    }

    void earliestAnswerOfTheHopDecides()
    {
        HopTable t;
        t.probe(0, "10.1.1.9", 1.0, 3);  // oldest
        t.probe(0, "10.1.1.9", 1.0, -1); // newest
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), 3);
    }

    void targetAtFirstHop()
    {
        // The target next door: the path ends at hop index 0, which the
        // session marks as known.
        HopTable t;
        t.probe(0, "10.1.1.9", 0.5, -1);
        t.silent(1);
        t.s.num_hops = 0;
        t.s.path_end_known = 1;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), -1);
        QCOMPARE(model.lastHop, 0);
    }

    void firstHopSkipsEarlierEntries()
    {
        HopTable t;
        t.probe(0, "10.0.0.1", 1.0);
        t.probe(1, "10.0.1.1", 1.0);
        t.probe(2, "10.0.2.1", 1.0);
        t.s.first_hop = 1;
        RVTRepModel model;
        ExtractReportInfo(nullptr, &model, &t.s, 0);
        QCOMPARE(model.firstTtl, 1);
        QCOMPARE(model.hopsCount(), 2);
        QCOMPARE(model.hop(0)->hopNumber, 2);
    }

    void staysInsideTheHopTable_data()
    {
        QTest::addColumn<int>("hilength");
        QTest::addColumn<int>("numHops");
        QTest::addColumn<int>("firstHop");
        QTest::addColumn<int>("hops");
        QTest::newRow("full table") << 256 << 0 << 0 << 256;
        QTest::newRow("counters past the table") << 1000 << 999 << 0 << 256;
        QTest::newRow("negative counters") << -5 << -3 << -7 << 0;
        QTest::newRow("first hop past the table") << 256 << 0 << 400 << 1;
    }
    void staysInsideTheHopTable()
    {
        // The hop table lives in a buffer of exactly 256 entries, so the
        // address sanitizer catches any read past it.
        HopTable t;
        t.hops[255].replies = 0;
        t.hops[255].flags = 1;
        QFETCH(int, hilength);
        QFETCH(int, numHops);
        QFETCH(int, firstHop);
        t.s.hilength = hilength;
        t.s.num_hops = numHops;
        t.s.first_hop = firstHop;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(nullptr, &model, &t.s, 0), -10);
        QTEST(model.hopsCount(), "hops");
        QVERIFY(model.lastHop < int(hop_info_size));
    }

    void noHopTable()
    {
        // A trace that failed before probing has no hop table.
        _velt_session_params s{};
        s.hilength = 3;
        EventCollector window;
        RVTRepModel model;
        QCOMPARE(ExtractReportInfo(&window, &model, &s, 5), -10);
        window.deliver();
        QCOMPARE(window.types(), QList<int>{BeginReportEventType});
        QCOMPARE(model.hopsCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestExtractReport)
#include "tst_extractreport.moc"
