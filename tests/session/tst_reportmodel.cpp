// Per-hop statistics and lookups of the report model.
#include "recordingresolver.h"
#include "rvtrepmodel.h"

#include <QtTest>

// Drives RVTRepModel directly through AddInfoItem, with no engine and no window, and checks the
// hop and address items it builds.
class TestReportModel : public QObject
{
    Q_OBJECT
private slots:
    void hopStatistics_data();
    void hopStatistics();
    void equalLatenciesGiveZeroDeviation();
    void silentHop();
    void hopsStaySorted();
    void arraysGrowInOrder();
    void latencyRange();
    void specialAddressNeverQueued();
    void lookupsAskedUntilAnswered();
    void clearAndRemoveTail();
    void generations();
};

// One AddInfoItem call; ms matters only when replied is true.
struct Probe {
    bool replied;
    double ms;
};
Q_DECLARE_METATYPE(QList<Probe>)

void TestReportModel::hopStatistics_data()
{
    QTest::addColumn<QList<Probe>>("probes");
    QTest::addColumn<unsigned>("replies");
    QTest::addColumn<double>("loss");
    QTest::addColumn<double>("minRtt");
    QTest::addColumn<double>("avgRtt");
    QTest::addColumn<double>("maxRtt");
    QTest::addColumn<double>("stdDev");

    // Two replies out of three probes: loss is 100/3 (about 33.33). The mean is 15, and the
    // deviation is the population one: sqrt((25 + 25) / 2) = 5.
    QTest::newRow("10, 20, lost") << QList<Probe>{{true, 10.0}, {true, 20.0}, {false, 0}} << 2u << 100.0 / 3
                                  << 10.0 << 15.0 << 20.0 << 5.0;
    // The same values in another order give the same results, so min, max and the lost probe do
    // not depend on arrival order.
    QTest::newRow("lost first") << QList<Probe>{{false, 0}, {true, 20.0}, {true, 10.0}} << 2u << 100.0 / 3
                                << 10.0 << 15.0 << 20.0 << 5.0;
    QTest::newRow("single") << QList<Probe>{{true, 7.5}} << 1u << 0.0 << 7.5 << 7.5 << 7.5 << 0.0;
    // The mean is 5 and the squared differences are 9, 1 and 16, summing to 26. That gives
    // sqrt(26/3), about 2.94.
    QTest::newRow("three") << QList<Probe>{{true, 2.0}, {true, 4.0}, {true, 9.0}} << 3u << 0.0 << 2.0 << 5.0
                           << 9.0 << std::sqrt(26.0 / 3);
    // Two of four lost gives 50 %. Replies 1 and 3 give mean 2 and deviation 1.
    QTest::newRow("half lost") << QList<Probe>{{true, 1.0}, {false, 0}, {false, 0}, {true, 3.0}} << 2u << 50.0
                               << 1.0 << 2.0 << 3.0 << 1.0;
}

void TestReportModel::hopStatistics()
{
    QFETCH(QList<Probe>, probes);
    RVTRepModel model;
    for (const Probe &p : probes)
        model.AddInfoItem(4, "192.0.2.1", p.replied, p.ms, 0);
    QCOMPARE(model.hopsCount(), 1);
    const RVTRepModelHopItem *hop = model.hop(0);
    QCOMPARE(hop->hopNumber, 4);
    QFETCH(unsigned, replies);
    QCOMPARE(hop->replies, replies);
    QCOMPARE(hop->probes, unsigned(probes.size()));
    QTEST(hop->loss, "loss");
    QTEST(hop->minRtt, "minRtt");
    QTEST(hop->avgRtt, "avgRtt");
    QTEST(hop->maxRtt, "maxRtt");
    QFETCH(double, stdDev);
    // The deviation comes from a square root, so it is checked within 1e-9; the other values are
    // compared by QTEST.
    QVERIFY2(qAbs(hop->stdDev - stdDev) < 1e-9, qPrintable(QString::number(hop->stdDev)));
    QVERIFY(hop->currentIP);
    QCOMPARE(hop->currentIP->address, QString("192.0.2.1"));
}

void TestReportModel::equalLatenciesGiveZeroDeviation()
{
    // 0.1 squared and summed does not cancel exactly; the deviation must not be NaN.
    for (double ms : {0.1, 0.3, 1.1, 33.7, 1e-3}) {
        RVTRepModel model;
        // Seven equal samples; the exact deviation is 0, so anything below 1e-6 passes.
        for (int i = 0; i < 7; ++i)
            model.AddInfoItem(1, "10.0.0.1", true, ms, 0);
        const double dev = model.hop(0)->stdDev;
        QVERIFY2(!std::isnan(dev) && dev >= 0.0 && dev < 1e-6, qPrintable(QString::number(dev)));
    }
}

// An empty address with no reply creates the hop but no address item. Every statistic stays 0 and
// the model's latency range stays empty.
void TestReportModel::silentHop()
{
    RVTRepModel model;
    for (int i = 0; i < 3; ++i)
        model.AddInfoItem(2, QString(), false, 0.0, 0);
    const RVTRepModelHopItem *hop = model.hop(0);
    QCOMPARE(hop->loss, 100.0);
    QCOMPARE(hop->ipsCount(), 0);
    QVERIFY(!hop->currentIP);
    QCOMPARE(hop->minRtt, 0.0);
    QCOMPARE(hop->avgRtt, 0.0);
    QCOMPARE(hop->maxRtt, 0.0);
    QCOMPARE(hop->stdDev, 0.0);
    QVERIFY(model.latencyRangeEmpty());
}

// Hops arrive as 5, 3, 4 but are kept in ascending hop order. A second address at hop 4 is added
// in front of the first.
void TestReportModel::hopsStaySorted()
{
    RVTRepModel model;
    model.AddInfoItem(5, "198.51.100.5", true, 5.0, 0);
    model.AddInfoItem(3, "198.51.100.3", true, 3.0, 0);
    model.AddInfoItem(4, "198.51.100.4", true, 4.0, 0);
    model.AddInfoItem(4, "198.51.100.44", true, 8.0, 2);
    QCOMPARE(model.hopsCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(model.hop(i)->hopNumber, i + 3);
    const RVTRepModelHopItem *four = model.hop(1);
    QCOMPARE(four->probes, 2u);
    QCOMPARE(four->ipsCount(), 2);
    QCOMPARE(four->ip(0)->address, QString("198.51.100.44")); // newest first
    QCOMPARE(four->currentIP, four->ip(0));
    QCOMPARE(four->currentIP->anomaly, 2);
    // A known address replying again becomes current again and takes the new anomaly.
    model.AddInfoItem(4, "198.51.100.4", true, 4.0, 0);
    QCOMPARE(four->ipsCount(), 2);
    QCOMPARE(four->currentIP->address, QString("198.51.100.4"));
    QCOMPARE(four->ip(0)->anomaly, 2);
    // A missing hop returns null and sets index to where it would be inserted: after hops 3, 4 and
    // 5, that is 3.
    int index = -1;
    QVERIFY(!model.find_hop(7, &index));
    QCOMPARE(index, 3);
}

// Hops are added in descending order, so each one goes in front of all those already held. Hop 3
// then gets 25 more addresses.
void TestReportModel::arraysGrowInOrder()
{
    RVTRepModel model;
    for (int hop = 45; hop >= 1; --hop)
        model.AddInfoItem(hop, QString("10.0.%1.1").arg(hop), true, hop, 0);
    for (int i = 0; i < 25; ++i)
        model.AddInfoItem(3, QString("10.9.9.%1").arg(i), true, 1.0, 0);
    QCOMPARE(model.hopsCount(), 45);
    for (int i = 0; i < 45; ++i)
        QCOMPARE(model.hop(i)->hopNumber, i + 1);
    const RVTRepModelHopItem *three = model.hop(2);
    QCOMPARE(three->ipsCount(), 26);
    for (int i = 0; i < 25; ++i)
        QCOMPARE(three->ip(i)->address, QString("10.9.9.%1").arg(24 - i));
    QCOMPARE(three->ip(25)->address, QString("10.0.3.1"));
}

void TestReportModel::latencyRange()
{
    // The empty range starts with the minimum above the maximum. The first reply sets both to its
    // latency.
    RVTRepModel model;
    QCOMPARE(model.minLatency, 1.0);
    QCOMPARE(model.maxLatency, 0.0);
    // An unanswered probe leaves the range empty.
    model.AddInfoItem(1, "", false, 0.0, 0);
    QVERIFY(model.latencyRangeEmpty());
    model.AddInfoItem(2, "192.0.2.9", true, 12.5, 0);
    QCOMPARE(model.minLatency, 12.5);
    QCOMPARE(model.maxLatency, 12.5);
    model.AddInfoItem(3, "192.0.2.10", true, 0.25, 0);
    model.AddInfoItem(4, "192.0.2.11", true, 40.0, 0);
    QCOMPARE(model.minLatency, 0.25);
    QCOMPARE(model.maxLatency, 40.0);
}

void TestReportModel::specialAddressNeverQueued()
{
    RecordingResolver resolver;
    RVTRepModel model;
    model.setResolver(&resolver);
    model.AddInfoItem(1, "192.168.1.1", true, 1.0, 0);
    model.AddInfoItem(1, "192.168.1.1", true, 1.0, 0);
    const RVTRepModelIPItem *ip = model.hop(0)->currentIP;
    QVERIFY(ip->special);
    QVERIFY(ip->asnResolved);
    QVERIFY(resolver.queuedAsn.isEmpty());
    QCOMPARE(resolver.inserted, QStringList{"192.168.1.1"});
    QCOMPARE(resolver.asnCache.value("192.168.1.1"), qMakePair(0, QString()));
    // Host names of special addresses are still asked (reverse DNS may know them).
    QCOMPARE(resolver.queuedHost.first(), QString("192.168.1.1"));

    // Without a resolver, the address is still marked special and counted as ASN-resolved.
    RVTRepModel withoutResolver;
    withoutResolver.AddInfoItem(1, "10.1.1.1", true, 1.0, 0);
    QVERIFY(withoutResolver.hop(0)->currentIP->special);
    QVERIFY(withoutResolver.hop(0)->currentIP->asnResolved);
}

void TestReportModel::lookupsAskedUntilAnswered()
{
    RecordingResolver resolver;
    RVTRepModel model;
    model.setResolver(&resolver);
    // An ordinary address is queued for both ASN and host lookups, and both flags stay false until
    // the caches answer.
    model.AddInfoItem(2, "8.8.4.4", true, 3.0, 0);
    RVTRepModelIPItem *ip = model.hop(0)->currentIP;
    QVERIFY(!ip->hostResolved);
    QVERIFY(!ip->asnResolved);
    QVERIFY(!ip->special);
    QCOMPARE(resolver.queuedAsn, QStringList{"8.8.4.4"});
    QCOMPARE(resolver.queuedHost, QStringList{"8.8.4.4"});

    // The answers arrive; the next reply (or a tree rebuild) picks them up.
    resolver.asnCache.insert("8.8.4.4", {15169, "GOOGLE"});
    resolver.hostCache.insert("8.8.4.4", "dns.google");
    model.AddInfoItem(2, "8.8.4.4", true, 3.0, 0);
    QVERIFY(ip->hostResolved);
    QVERIFY(ip->asnResolved);
    QCOMPARE(ip->asn, 15169);
    QCOMPARE(ip->network, QString("GOOGLE"));
    QCOMPARE(ip->host, QString("dns.google"));
    // Once both are resolved, a further reply queues nothing new, so each list still holds one
    // entry.
    model.AddInfoItem(2, "8.8.4.4", true, 3.0, 0);
    QCOMPARE(resolver.queuedAsn.size(), 1);
    QCOMPARE(resolver.queuedHost.size(), 1);
}

void TestReportModel::clearAndRemoveTail()
{
    RVTRepModel model;
    model.firstTtl = 2;
    model.targetAddress = "192.0.2.77";
    for (int hop = 1; hop <= 6; ++hop)
        model.AddInfoItem(hop, QString("192.0.2.%1").arg(hop), true, hop, 0);
    // -1 removes nothing and returns -1. 4 returns 4 and keeps hop 4 at index 3.
    QCOMPARE(model.RemoveTail(-1), -1);
    QCOMPARE(model.hopsCount(), 6);
    QCOMPARE(model.RemoveTail(4), 4);
    QCOMPARE(model.hop(3)->hopNumber, 4);
    // Clear empties the hops and the latency range but keeps firstTtl and targetAddress.
    model.Clear();
    QCOMPARE(model.hopsCount(), 0);
    QVERIFY(model.latencyRangeEmpty());
    QCOMPARE(model.firstTtl, 2);
    QCOMPARE(model.targetAddress, QString("192.0.2.77"));
}

void TestReportModel::generations()
{
    // Each model constructed later gets a larger generation. Items take the generation current
    // when they are created.
    RVTRepModel first;
    RVTRepModel second;
    QVERIFY(second.generation > first.generation);
    first.AddInfoItem(1, "192.0.2.1", true, 1.0, 0);
    const int built = first.generation;
    QCOMPARE(first.hop(0)->generation, built);
    QCOMPARE(first.hop(0)->currentIP->generation, built);
    // After renewGeneration, the model's generation exceeds the later model's. Items created
    // before keep the old value; new ones take the new value.
    first.renewGeneration();
    QVERIFY(first.generation > second.generation);
    first.AddInfoItem(2, "192.0.2.2", true, 1.0, 0);
    QCOMPARE(first.hop(0)->generation, built);
    QCOMPARE(first.hop(1)->currentIP->generation, first.generation);
}

// Nothing here posts events, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestReportModel)
#include "tst_reportmodel.moc"
