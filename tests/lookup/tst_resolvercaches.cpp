// The resolver's caches stay bounded: at most a fixed number of answers,
// the least recently used one making room, and no answer keeping more text
// than its field holds.
#include "asnresolver.h"
#include "lookupevents.h"
#include "lrucache.h"

#include <QtTest>

namespace
{

struct Entry {
    QString ip;
    int value = 0;
};

QStringList keysOf(LruCache<Entry> &cache, const QStringList &candidates)
{
    QStringList kept;
    for (const QString &ip : candidates) {
        if (cache.contains(ip))
            kept << ip;
    }
    return kept;
}

QString address(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255);
}

} // namespace

class TestResolverCaches : public QObject
{
    Q_OBJECT

private slots:
    void leastRecentlyUsedMakesRoom()
    {
        LruCache<Entry> cache(3);
        const QStringList all = {"a", "b", "c", "d", "e"};
        for (const char *ip : {"a", "b", "c"})
            QVERIFY(cache.insertFirst({ip, 1}));
        QVERIFY(cache.find("a")); // used: b is now the least recent
        QVERIFY(cache.insertFirst({"d", 1}));
        QCOMPARE(keysOf(cache, all), QStringList({"a", "c", "d"}));
        QVERIFY(cache.insertFirst({"e", 1}));
        QCOMPARE(keysOf(cache, all), QStringList({"a", "d", "e"}));
        QCOMPARE(cache.size(), 3);
        QVERIFY(!cache.find("b"));
    }

    void firstAnswerStays()
    {
        LruCache<Entry> cache(2);
        QVERIFY(cache.insertFirst({"a", 1}));
        QVERIFY(!cache.insertFirst({"a", 2}));
        QCOMPARE(cache.find("a")->value, 1);
        QCOMPARE(cache.size(), 1);
        cache.clear();
        QCOMPARE(cache.size(), 0);
        QVERIFY(cache.insertFirst({"a", 3}));
        QCOMPARE(cache.find("a")->value, 3);
    }

    // Through the resolver: the AS cache holds its limit, a query keeps an
    // answer fresh, and an evicted address is simply asked again later.
    void resolverEvictsTheLeastRecentlyAsked()
    {
        ASNResolver resolver(nullptr, RisSource);
        const int limit = ASNResolver::AsnCacheLimit;
        for (int i = 0; i < limit; ++i) {
            int asn = 64500;
            QString network = QStringLiteral("NET");
            resolver.GetAsnNetwork(1, address(i), nullptr, asn, network, true);
        }
        int asn = 0;
        QString network;
        // Without a lookup session a miss queues nothing: these are pure
        // cache questions.
        QVERIFY(resolver.GetAsnNetwork(1, address(0), nullptr, asn, network, false));
        ResolvedEvent answer(RisSource);
        answer.item = {address(limit), 64501, QStringLiteral("NEW"), 1, nullptr};
        QCoreApplication::sendEvent(&resolver, &answer);
        QVERIFY(resolver.GetAsnNetwork(1, address(limit), nullptr, asn, network, false));
        QCOMPARE(network, QStringLiteral("NEW"));
        QVERIFY(resolver.GetAsnNetwork(1, address(0), nullptr, asn, network, false));
        QVERIFY(!resolver.GetAsnNetwork(1, address(1), nullptr, asn, network, false)); // the least recent
        QVERIFY(resolver.GetAsnNetwork(1, address(2), nullptr, asn, network, false));
    }

    // Texts are cut to the registry records' fields (network name 32, place
    // names 50) and host names to 255, never inside a surrogate pair; the
    // long text is not kept behind the cut.
    void answersKeepBoundedTexts()
    {
        ASNResolver resolver(nullptr, RisSource);
        const QString huge(1 << 20, QLatin1Char('x'));
        const QString ip = QStringLiteral("192.0.2.7");

        ResolvedEvent asnAnswer(RisSource);
        asnAnswer.item = {ip, 64500, huge, 1, nullptr};
        QCoreApplication::sendEvent(&resolver, &asnAnswer);
        HostNameAcquiredEvent hostAnswer;
        hostAnswer.item = {ip, huge};
        QCoreApplication::sendEvent(&resolver, &hostAnswer);
        GeoLocatedEvent geoAnswer(false);
        geoAnswer.item.ip = ip;
        geoAnswer.item.latitude = 48.85;
        geoAnswer.item.longitude = 2.35;
        geoAnswer.item.city = huge;
        geoAnswer.item.region = QStringLiteral("Île-de-France");
        geoAnswer.item.country =
            QString(49, QLatin1Char('c')) + QString::fromUtf8("\xF0\x9F\x8C\x8D") + "tail";
        QCoreApplication::sendEvent(&resolver, &geoAnswer);

        int asn = 0;
        QString network;
        QVERIFY(resolver.GetAsnNetwork(1, ip, nullptr, asn, network, false));
        QCOMPARE(network, huge.left(NetworkNameMax));
        QVERIFY(network.capacity() < 1024);
        QString host;
        QVERIFY(resolver.GetHost(ip, host));
        QCOMPARE(host, huge.left(HostNameMax));
        QVERIFY(host.capacity() < 1024);
        double longitude = 0, latitude = 0;
        QString country, region, city;
        QVERIFY(resolver.GetGeolocation(1, ip, longitude, latitude, country, region, city));
        QCOMPARE(city, huge.left(PlaceNameMax));
        QVERIFY(city.capacity() < 1024);
        QCOMPARE(region, QStringLiteral("Île-de-France"));
        QCOMPARE(country, QString(49, QLatin1Char('c'))); // the globe would be cut in half
        QCOMPARE(latitude, 48.85);
    }

    void boundedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("bounded");
        QTest::newRow("short") << "AS-EXAMPLE" << 32 << "AS-EXAMPLE";
        QTest::newRow("exact") << QString(32, 'n') << 32 << QString(32, 'n');
        QTest::newRow("long") << QString(33, 'n') << 32 << QString(32, 'n');
        QTest::newRow("pair across the cut") << "ab" + QString::fromUtf8("\xF0\x9F\x8C\x8D") << 3 << "ab";
        QTest::newRow("pair before the cut") << "a" + QString::fromUtf8("\xF0\x9F\x8C\x8D") + "b" << 3
                                             << "a" + QString::fromUtf8("\xF0\x9F\x8C\x8D");
    }

    void boundedTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, bounded);
        QCOMPARE(boundedText(text, max), bounded);
    }
};

QTEST_GUILESS_MAIN(TestResolverCaches)
#include "tst_resolvercaches.moc"
