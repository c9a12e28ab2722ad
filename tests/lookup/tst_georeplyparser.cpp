// Replies of the two geolocation services, line by line.
#include "georeplyparser.h"

#include <QtTest>

using Service = GeoReplyParser::Service;
// Lets the data rows carry the service as a column.
Q_DECLARE_METATYPE(Service)

namespace
{

// Splits only on '\n', so break tags and any '\r' stay in the lines the parser sees;
// `latitudeRecords`, when given, receives the parser's count of records that had a latitude line.
QList<GeoItem> parse(Service service, const QStringList &batch, const QString &reply,
                     int *latitudeRecords = nullptr)
{
    // The batch lists the asked addresses; records for other addresses are dropped.
    GeoReplyParser parser(service, batch);
    for (const QString &line : reply.split('\n'))
        parser.addLine(line);
    if (latitudeRecords)
        *latitudeRecords = parser.latitudeRecords();
    return parser.answers();
}

// A NetGeo record as the service wrote it.
QString netGeoRecord(const QString &ip, const QString &lat, const QString &lon)
{
    // A full record with extra fields; `arg` fills TARGET, LAT and LONG in that order.
    return QStringLiteral("VERSION:       1.0<br>\nTARGET:        %1<br>\nNAME:          UONET<br>\n"
                          "NUMBER:        128.223.0.0 - 128.223.255.255<br>\nCITY:          EUGENE<br>\n"
                          "STATE:         OREGON<br>\nCOUNTRY:       US<br>\nLAT:           %2<br>\n"
                          "LONG:          %3<br>\nLAT_LONG_GRAN: City<br>\nLAST_UPDATED:  16-May-2001<br>\n"
                          "NIC:           ARIN<br>\nSTATUS:        OK<br>\n<br>\n")
        .arg(ip, lat, lon);
}

QString nedrikRecord(const QString &ip, const QString &lat, const QString &lon)
{
    // The same record in Nedrik's layout, with upper-case break tags and mixed-case field names.
    return QStringLiteral("IP: %1<BR>\nOrigin-AS: 3582<BR>\nPrefix: 128.223.0.0/16<BR>\n"
                          "Org-Name: University of Oregon<BR>\nCity: Eugene<BR>\nRegion: Oregon<BR>\n"
                          "Country: US<BR>\nLatitude: %2<BR>\nLongitude: %3<BR>\n<BR>\n")
        .arg(ip, lat, lon);
}

} // namespace

class TestGeoReplyParser : public QObject
{
    Q_OBJECT

private slots:
    void wholeRecords_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("reply");
        // The status line, headers and HTML opening come before the first record and must yield
        // nothing.
        const QString headers = QStringLiteral("HTTP/1.0 200 OK\nContent-Type: text/html\n\n<HTML><BODY>\n");
        QTest::newRow("NetGeo") << GeoReplyParser::NetGeo
                                << headers + netGeoRecord("128.223.162.22", "44.04", "-123.08") +
                                       netGeoRecord("10.9.9.9", "1", "2");
        QTest::newRow("Nedrik") << GeoReplyParser::Nedrik
                                << headers + nedrikRecord("128.223.162.22", "44.04", "-123.08") +
                                       nedrikRecord("10.9.9.9", "1", "2");
    }

    void wholeRecords()
    {
        QFETCH(Service, service);
        QFETCH(QString, reply);
        // Both addresses are asked; the answers come back in reply order.
        const QList<GeoItem> located = parse(service, {"128.223.162.22", "10.9.9.9"}, reply);
        QCOMPARE(located.size(), 2);
        QCOMPARE(located[0].ip, QStringLiteral("128.223.162.22"));
        QCOMPARE(located[0].latitude, 44.04);
        QCOMPARE(located[0].longitude, -123.08);
        // Compared in upper case, because the two services write place names in different case.
        QCOMPARE(located[0].city.toUpper(), QStringLiteral("EUGENE"));
        QCOMPARE(located[0].region.toUpper(), QStringLiteral("OREGON"));
        QCOMPARE(located[0].country, QStringLiteral("US"));
        QCOMPARE(located[1].ip, QStringLiteral("10.9.9.9"));
    }

    void fieldsBeforeFirstRecordAreIgnored()
    {
        // Fields before the first TARGET belong to no record: the latitude is 7, not 5, and the
        // city stays empty.
        const QList<GeoItem> located = parse(
            GeoReplyParser::NetGeo, {"10.0.0.1"},
            "CITY: NOWHERE<br>\nLAT: 5<br>\nLONG: 6<br>\nTARGET: 10.0.0.1<br>\nLAT: 7<br>\nLONG: 8<br>");
        QCOMPARE(located.size(), 1);
        QCOMPARE(located[0].latitude, 7.0);
        QVERIFY(located[0].city.isEmpty());
    }

    // A place line of a mebibyte keeps no more than the registry record's
    // 50 characters.
    void placeNamesAreBounded()
    {
        // 1 << 20 is 1048576 characters per field; each field must come back cut to
        // `PlaceNameMax`.
        const QString huge(1 << 20, QLatin1Char('Z'));
        const QList<GeoItem> located = parse(GeoReplyParser::NetGeo, {"10.0.0.1"},
                                             "TARGET: 10.0.0.1<br>\nCITY: " + huge + "<br>\nSTATE: " + huge +
                                                 "<br>\nCOUNTRY: " + huge + "<br>\nLAT: 7<br>\nLONG: 8<br>");
        QCOMPARE(located.size(), 1);
        for (const QString &place : {located[0].city, located[0].region, located[0].country}) {
            QCOMPARE(place, huge.left(PlaceNameMax));
            // A small capacity shows the stored string is a new short copy, not the mebibyte
            // buffer truncated in place.
            QVERIFY(place.capacity() < 1024);
        }
    }

    void onlyTheBatchsAddressesOnce()
    {
        // An address nobody asked for, and a second record for an asked one.
        const QString reply = netGeoRecord("10.0.0.2", "1", "1") + netGeoRecord("10.0.0.1", "2", "2") +
                              netGeoRecord("10.0.0.1", "3", "3");
        const QList<GeoItem> located = parse(GeoReplyParser::NetGeo, {"10.0.0.1"}, reply);
        QCOMPARE(located.size(), 1);
        QCOMPARE(located[0].ip, QStringLiteral("10.0.0.1"));
        QCOMPARE(located[0].latitude, 2.0);
    }

    void moreRecordsThanAsked()
    {
        QStringList batch;
        QString reply;
        // Sixty records for fifty asked addresses: the ten extra ones must not add answers.
        for (int i = 0; i < 60; ++i) {
            const QString ip = QStringLiteral("10.1.0.%1").arg(i);
            if (i < 50)
                batch << ip;
            reply += nedrikRecord(ip, "1", "1");
        }
        QCOMPARE(parse(GeoReplyParser::Nedrik, batch, reply).size(), 50);
    }

    void recordWithoutCoordinatesDoesNotShiftOthers()
    {
        const QString reply =
            QStringLiteral("IP: 10.0.0.1<BR>\nCity: Somewhere<BR>\n") + nedrikRecord("10.0.0.2", "3", "4");
        const QList<GeoItem> answers = parse(GeoReplyParser::Nedrik, {"10.0.0.1", "10.0.0.2"}, reply);
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].ip, QStringLiteral("10.0.0.1"));
        QVERIFY(!answers[0].hasPosition());
        QCOMPARE(answers[1].ip, QStringLiteral("10.0.0.2"));
        QCOMPARE(answers[1].latitude, 3.0);
    }

    // Every record of an asked address is an answer; one without a usable
    // position answers "no position" at 0/0, which nothing draws.
    void position_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("positioned");
        QTest::addColumn<int>("latitudeRecords");
        // 0/0 counts as no position even when a country is known.
        QTest::newRow("0/0 without a place") << "TARGET: 10.0.0.1\nLAT: 0.00\nLONG: 0.00" << false << 1;
        QTest::newRow("0/0 with a country")
            << "TARGET: 10.0.0.1\nCOUNTRY: GH\nLAT: 0.00\nLONG: 0.00" << false << 1;
        // A malformed latitude line still counts toward `latitudeRecords`, though it gives no
        // position.
        QTest::newRow("malformed numbers") << "TARGET: 10.0.0.1\nLAT: 1.2.3\nLONG: --" << false << 1;
        QTest::newRow("latitude only") << "TARGET: 10.0.0.1\nLAT: 12.5" << false << 1;
        // No LAT line at all, so no record is counted as having a latitude.
        QTest::newRow("no coordinates") << "TARGET: 10.0.0.1\nCITY: NOWHERE" << false << 0;
        // A position off the globe would project to no point of the map.
        QTest::newRow("pole and date line") << "TARGET: 10.0.0.1\nLAT: -90\nLONG: 180" << true << 1;
        QTest::newRow("latitude beyond the pole") << "TARGET: 10.0.0.1\nLAT: 95.5\nLONG: 10" << false << 1;
        QTest::newRow("longitude beyond the date line")
            << "TARGET: 10.0.0.1\nLAT: 10\nLONG: -360" << false << 1;
        QTest::newRow("huge latitude") << "TARGET: 10.0.0.1\nLAT: 99999999999\nLONG: 10" << false << 1;
    }

    void position()
    {
        QFETCH(QString, reply);
        QFETCH(bool, positioned);
        QFETCH(int, latitudeRecords);
        // Starts at -1, so the comparison proves that `parse` wrote the count.
        int withLatitude = -1;
        const QList<GeoItem> answers = parse(GeoReplyParser::NetGeo, {"10.0.0.1"}, reply, &withLatitude);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].hasPosition(), positioned);
        // An answer without a position must carry exactly 0/0, the value nothing draws.
        if (!positioned) {
            QCOMPARE(answers[0].latitude, 0.0);
            QCOMPARE(answers[0].longitude, 0.0);
        }
        QCOMPARE(withLatitude, latitudeRecords);
    }

    void nedrikRecordStart_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("starts");
        QTest::newRow("plain") << "IP: 10.0.0.1" << true;
        // Blanks around the colon, lower case and a trailing break tag still start a record.
        QTest::newRow("blanks around the colon") << "IP   :   10.0.0.1" << true;
        QTest::newRow("lower case") << "ip:10.0.0.1<br>" << true;
        // Text after the address or before the marker stops the line from starting a record, so
        // the batch gets no answer.
        QTest::newRow("text after the address") << "IP: 10.0.0.1 (cached)" << false;
        QTest::newRow("text before the marker") << "Source IP: 10.0.0.1" << false;
    }

    void nedrikRecordStart()
    {
        QFETCH(QString, line);
        QFETCH(bool, starts);
        const QList<GeoItem> located =
            parse(GeoReplyParser::Nedrik, {"10.0.0.1"}, line + "\nLatitude: 5\nLongitude: 6");
        QCOMPARE(!located.isEmpty(), starts);
    }

    // Markers count only at the start of their line, addresses only whole:
    // nothing lands under the wrong address or in the wrong field.
    void misfiling_data()
    {
        QTest::addColumn<Service>("service");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("city");
        QTest::addColumn<int>("latitudeRecords");
        const Service netgeo = GeoReplyParser::NetGeo;
        const Service nedrik = GeoReplyParser::Nedrik;
        QTest::newRow("longer address") << netgeo << "10.0.0.123"
                                        << "TARGET: 10.0.0.1234\nLAT: 1\nLONG: 2" << 0 << "" << 0;
        QTest::newRow("dotted on") << netgeo << "10.0.0.1"
                                   << "TARGET: 10.0.0.1.77\nLAT: 1\nLONG: 2" << 0 << "" << 0;
        // A TARGET marker inside another field's value starts no record.
        QTest::newRow("marker inside a value")
            << netgeo << "10.0.0.1"
            << "NAME: X PREVIOUS_TARGET: 10.0.0.1\nLAT: 1\nLONG: 2" << 0 << "" << 0;
        QTest::newRow("Nedrik longer address")
            << nedrik << "10.0.0.123"
            << "IP: 10.0.0.1234\nLatitude: 1\nLongitude: 2" << 0 << "" << 0;
        // Blanks before the marker and after the value are trimmed, so the city is EUGENE; the
        // lone LAT line is counted.
        QTest::newRow("leading blanks and trailing blanks")
            << netgeo << "10.0.0.1"
            << "  TARGET:  10.0.0.1  <br>\n  CITY: EUGENE\nLAT: 1" << 1 << "EUGENE" << 1;
        // "City:" inside an organisation or network name leaves the city empty.
        QTest::newRow("city inside a name")
            << nedrik << "10.0.0.1"
            << "IP: 10.0.0.1\nOrg-Name: Kansas City: Fake Town\nLatitude: 1" << 1 << "" << 1;
        QTest::newRow("NetGeo city inside a name")
            << netgeo << "10.0.0.1"
            << "TARGET: 10.0.0.1\nNAME: KANSAS CITY: FAKE\nLAT: 1" << 1 << "" << 1;
        QTest::newRow("latitude inside a name")
            << nedrik << "10.0.0.1"
            << "IP: 10.0.0.1\nNet-Name: Latitude: 48.85\nLongitude: 2" << 1 << "" << 0;
        QTest::newRow("LAT_LONG_GRAN is no latitude")
            << netgeo << "10.0.0.1"
            << "TARGET: 10.0.0.1\nLAT_LONG_GRAN: City" << 1 << "" << 0;
    }
    void misfiling()
    {
        QFETCH(Service, service);
        QFETCH(QString, asked);
        QFETCH(QString, reply);
        QFETCH(int, records);
        QFETCH(QString, city);
        QFETCH(int, latitudeRecords);
        int withLatitude = -1;
        const QList<GeoItem> located = parse(service, {asked}, reply, &withLatitude);
        QCOMPARE(located.size(), records);
        // The city is checked only when a record was produced.
        if (records)
            QCOMPARE(located[0].city, city);
        QCOMPARE(withLatitude, latitudeRecords);
    }

    void lineCutKeepsTextBeforeLastBreak()
    {
        const QList<GeoItem> located =
            parse(GeoReplyParser::NetGeo, {"10.0.0.1"},
                  "TARGET: 10.0.0.1<BR>\nCITY: Saint-Denis<br><BR>\nLAT: 1<br>\nLONG: 2<Br>");
        QCOMPARE(located.size(), 1);
        // Only the last break tag of the line is removed, whatever its case, so the earlier "<br>"
        // stays part of the city.
        QCOMPARE(located[0].city, QStringLiteral("Saint-Denis<br>"));
    }
};

// The parser needs no GUI, so the test runs without one.
QTEST_GUILESS_MAIN(TestGeoReplyParser)
#include "tst_georeplyparser.moc"
