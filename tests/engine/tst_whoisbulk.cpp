// Bulk lookups against a whois peer on 127.0.0.1: the request framings byte
// for byte, and the distribution of each registry's reply over the slots.
#include "whoistestutil.h"

#include <QtTest>
#include <arpa/inet.h>
#include <cstring>
#include <memory>

using namespace whoistest;

namespace
{

// Parses dotted-quad text; on a parse failure the address stays all zero.
in_addr ip(const char *text)
{
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address;
}

// Builds a record whose address slots hold the given addresses in order; make_unique
// value-initialises it, so every other slot and field starts zeroed.
template <typename Record> std::unique_ptr<Record> record(std::initializer_list<const char *> addresses)
{
    auto bulk = std::make_unique<Record>();
    for (const char *address : addresses)
        bulk->address[bulk->count++] = ip(address);
    return bulk;
}

// 1024 distinct addresses, and their lines as a request carries them.
template <typename Record> std::unique_ptr<Record> fullRecord(std::string *lines)
{
    auto bulk = std::make_unique<Record>();
    for (int k = 0; k < whois_bulk_max; ++k) {
        const std::string text = "10." + std::to_string(k >> 8) + "." + std::to_string(k & 255) + ".1";
        bulk->address[k] = ip(text.c_str());
        *lines += text + "\n";
    }
    // count is set only after every slot is filled.
    bulk->count = whois_bulk_max;
    return bulk;
}

// Copies the first count AS numbers so a whole slot range compares in one QCOMPARE.
QList<int> asns(const int *asn, int count)
{
    return QList<int>(asn, asn + count);
}

// Number of newline characters, which is the number of complete lines in a request.
int lineCount(const std::string &text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// Lets std::string be a QTest data column.
Q_DECLARE_METATYPE(std::string)

class TestWhoisBulk : public QObject
{
    Q_OBJECT

private slots:
    // Resets the whois endpoints after every test function, so that none stays pointed at a peer
    // that no longer exists.
    void cleanup() { w_reset_endpoints(); }

    void framings_data()
    {
        // kind selects the lookup in framings: 0 Cymru, 1 RIS, 2 Nedrik, 3 Nedrik extended.
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::string>("opening");
        QTest::addColumn<std::string>("closing");
        QTest::newRow("Team Cymru") << 0 << std::string("begin\n") << std::string("end\n");
        QTest::newRow("RIPE NCC RIS") << 1 << std::string("-k -1 -M\n") << std::string("-k\n");
        QTest::newRow("Nedrik") << 2 << std::string("begin\napp=\"Velt 0.1b1\"\n") << std::string("end\n");
        QTest::newRow("Nedrik extended")
            << 3 << std::string("begin\napp=\"Velt 0.1b1\"\n") << std::string("end\n");
    }
    void framings()
    {
        QFETCH(int, kind);
        QFETCH(std::string, opening);
        QFETCH(std::string, closing);
        WhoisPeer peer;
        peer.answerAll("% nothing\n");
        pointAllAt(peer);
        std::string lines;
        auto bulk = fullRecord<_whois_bulk>(&lines);
        std::string ignored;
        // The extended record carries the same 1024 addresses, so kind 3 must produce the same
        // lines and the second line list is not needed.
        auto ext = fullRecord<_whois_bulk_ext>(&ignored);
        strcpy(bulk->app, "Velt 0.1b1");
        strcpy(ext->app, "Velt 0.1b1");
        _whois_context *ctx = w_init();
        // Picks the lookup function that belongs to this row's kind.
        const int result = kind == 0   ? w_lookup_as_cymru_bulk(ctx, bulk.get())
                           : kind == 1 ? w_lookup_all_riswhois_bulk(ctx, bulk.get())
                           : kind == 2 ? w_lookup_all_nedrik_bulk(ctx, bulk.get())
                                       : w_lookup_all_nedrik_bulk_ext(ctx, ext.get());
        w_close(ctx);
        QCOMPARE(result, 0);
        const std::vector<std::string> requests = peer.requests();
        // All 1024 addresses go out in a single request, not split across connections.
        QCOMPARE(int(requests.size()), 1);
        QVERIFY(requests[0] == opening + lines + closing);
        // 1024 address lines plus one opening and one closing line give 1026; the Nedrik opening
        // adds an app line, giving 1027.
        QCOMPARE(lineCount(requests[0]), kind >= 2 ? 1027 : 1026);
    }

    void appTextStaysOneLine()
    {
        WhoisPeer peer;
        peer.answerAll("% nothing\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8"});
        // Unterminated and with a line break: read within the field, cut at the break.
        memset(bulk->app, 'a', sizeof bulk->app);
        bulk->app[5] = '\n';
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(peer.requests().at(0), std::string("begin\napp=\"aaaaa\"\n8.8.8.8\nend\n"));
    }

    void cymru()
    {
        WhoisPeer peer;
        // The peer answers with the Cymru fixture and closes the connection after the reply.
        peer.answerAll(WhoisPeer::Reply{fixture("cymru-bulk.txt"), WhoisPeer::CloseAfterReply, 3, 0, 5});
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "10.0.0.1", "193.0.6.139", "185.152.66.10", "192.0.2.1"});
        // The non-zero preset in the last slot shows that an address the reply leaves out is reset
        // to 0 rather than kept.
        bulk->asn[4] = 99;
        strcpy(bulk->netname[0], "kept");
        MessageContext m;
        // Verbosity 1 makes the parse error in the reply produce the message checked below.
        m.ctx->verbosity = 1;
        QCOMPARE(w_lookup_as_cymru_bulk(m.ctx, bulk.get()), 0);
        QCOMPARE(asns(bulk->asn, 5), QList<int>({15169, 0, 3333, 212238, 0}));
        QCOMPARE(QString(bulk->netname[0]), QString("kept")); // Cymru gives numbers only
        QCOMPARE(QString::fromStdString(takeMessages()),
                 QString("Parse error at 'N': non-numeric value at position 0 of NA).\n"));
    }

    // Lines are paired by their IP column, never by position.
    void cymruPairing_data()
    {
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<QList<int>>("expected");
        const std::string header = "Bulk mode; whois.cymru.com [2026-12-12 14:00:00 +0000]\n";
        QTest::newRow("line missing")
            << header + "15169 | 8.8.8.8 | GOOGLE, US\n3333 | 193.0.6.139 | RIPE-NCC-AS, NL\n"
            << QList<int>({15169, 0, 3333});
        QTest::newRow("out of order")
            << header + "3333 | 193.0.6.139 | RIPE\n15169 | 8.8.8.8 | GOOGLE\n64500 | 10.0.0.1 | X\n"
            << QList<int>({15169, 64500, 3333});
        // Lines for addresses that were not asked and error lines give nothing to anyone, while a
        // line without spaces around the bars is still matched.
        QTest::newRow("foreign and error lines")
            << header + "Error: no ASN found\n13335 | 1.1.1.1 | CLOUDFLARE\n3333|193.0.6.139|R\n"
            << QList<int>({0, 0, 3333});
        // Without a header line the first line is still read as data.
        QTest::newRow("no header") << std::string("64500 | 10.0.0.1 | X\n") << QList<int>({0, 64500, 0});
    }
    void cymruPairing()
    {
        QFETCH(std::string, reply);
        QFETCH(QList<int>, expected);
        WhoisPeer peer;
        peer.answerAll(reply);
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "10.0.0.1", "193.0.6.139"});
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_as_cymru_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(asns(bulk->asn, 3), expected);
    }

    // Each slot holding an address that appears twice gets the same AS, and the netname set
    // beforehand is left alone.
    void cymruRepeatedAddress()
    {
        WhoisPeer peer;
        peer.answerAll("Bulk mode;\n15169 | 8.8.8.8 | GOOGLE\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "9.9.9.9", "8.8.8.8"});
        strcpy(bulk->netname[2], "kept");
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_as_cymru_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(asns(bulk->asn, 3), QList<int>({15169, 0, 15169}));
        QCOMPARE(QString(bulk->netname[2]), QString("kept"));
    }

    void riswhois_data()
    {
        QTest::addColumn<std::string>("reply");
        // Both banner lengths must give the same results, so the parser cannot rely on a fixed
        // number of banner lines.
        QTest::newRow("five-line banner") << fixture("ris-bulk-5.txt");
        QTest::newRow("seven-line banner") << fixture("ris-bulk-7.txt");
    }
    void riswhois()
    {
        QFETCH(std::string, reply);
        WhoisPeer peer;
        peer.answerAll(reply);
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"193.0.6.139", "10.1.1.1", "8.8.8.8", "9.9.9.9"});
        strcpy(bulk->netname[1], "stale");
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_riswhois_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(asns(bulk->asn, 4), QList<int>({3333, 0, 15169, 19281}));
        QCOMPARE(QString(bulk->netname[0]), QString("RIPE-NCC-AS"));
        QCOMPARE(QString(bulk->orgname[0]),
                 QString("RIPE-NCC-AS Reseaux IP Europeens Network Coordination Centre (RIPE NCC), NL"));
        QCOMPARE(QString(bulk->netname[1]), QString());
        QCOMPARE(QString(bulk->orgname[2]), QString("GOOGLE, US"));
        // The netname is the first word of the description, trailing comma included.
        QCOMPARE(QString(bulk->netname[3]), QString("QUAD9-AS-1,"));
    }

    void riswhoisPairing_data()
    {
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QStringList>("netnames");
        QTest::newRow("first address without entry")
            << fixture("ris-bulk-first-missing.txt") << QList<int>({0, 15169}) << QStringList{"", "GOOGLE,"};
        // The second object's block does not cover 8.8.8.8: it is a further
        // object for the first address, and 8.8.8.8 stays without an answer.
        QTest::newRow("two objects for one address")
            << fixture("ris-bulk-two-objects.txt") << QList<int>({3333, 0}) << QStringList{"RIPE-NCC-AS", ""};
    }
    void riswhoisPairing()
    {
        QFETCH(std::string, reply);
        QFETCH(QList<int>, expected);
        WhoisPeer peer;
        peer.answerAll(reply);
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({expected[0] ? "193.0.6.139" : "10.1.1.1", "8.8.8.8"});
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_riswhois_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(asns(bulk->asn, 2), expected);
        QFETCH(QStringList, netnames);
        QCOMPARE(QStringList({bulk->netname[0], bulk->netname[1]}), netnames);
    }

    // A 45-character first word and a long description check the cut-off points: netname keeps 31
    // characters and orgname 99.
    void riswhoisLongDescription()
    {
        const std::string word(45, 'W');
        const std::string descr = word + " " + std::string(150, 'd');
        WhoisPeer peer;
        peer.answerAll("% banner\nroute: 8.8.8.0/24\norigin: AS15169\ndescr: " + descr + "\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8"});
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_riswhois_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(std::string(bulk->netname[0]), word.substr(0, 31));
        QCOMPARE(std::string(bulk->orgname[0]), descr.substr(0, 99));
    }

    void nedrik()
    {
        WhoisPeer peer;
        peer.answerAll(fixture("nedrik-bulk.txt"));
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "10.0.0.1", "193.0.6.139", "9.9.9.9"});
        _whois_context *ctx = w_init();
        snprintf(ctx->server, sizeof ctx->server, "127.0.0.1:1"); // bulk lookups ignore it
        QCOMPARE(w_lookup_all_nedrik_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        // The empty record of 10.0.0.1 shifts nothing.
        QCOMPARE(asns(bulk->asn, 4), QList<int>({15169, 0, 3333, 19281}));
        QCOMPARE(QString(bulk->netname[2]), QString("RIPE-NCC"));
        QCOMPARE(QString(bulk->orgname[2]),
                 QString("Reseaux IP Europeens Network Coordination Centre (RIPE NCC)"));
        QCOMPARE(QString(bulk->orgname[1]), QString());
        QCOMPARE(QString(bulk->netname[3]), QString("QUAD9-AS-1"));
    }

    void nedrikRecordsOutOfOrder()
    {
        WhoisPeer peer;
        // Records come back in a different order than asked, and are matched by their IP line.
        peer.answerAll("IP: 9.9.9.9\norigin-as: 19281\nIP: 8.8.8.8\norigin-as: 15169\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "9.9.9.9", "8.8.8.8"});
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        // An address asked twice has one answer for both of its slots.
        QCOMPARE(asns(bulk->asn, 3), QList<int>({15169, 19281, 15169}));
    }

    // A record that names no asked address (an extra one, or a garbled
    // "IP:" line) answers nobody: its fields must not land on a hop that
    // is still waiting for its own record.
    void nedrikRecordsOfOtherAddresses_data()
    {
        QTest::addColumn<std::string>("stray");
        QTest::newRow("address not asked") << std::string("IP: 203.0.113.9\n");
        QTest::newRow("garbled address") << std::string("IP: 9.9.x.9\n");
        QTest::newRow("empty address") << std::string("IP:\n");
    }
    void nedrikRecordsOfOtherAddresses()
    {
        QFETCH(std::string, stray);
        WhoisPeer peer;
        peer.answerAll("IP: 8.8.8.8\norigin-as: 15169\nnet-name: GOOGLE\n" + stray +
                       "origin-as: 64500\nnet-name: STRAY\norg-name: Stray Org\nIP: 9.9.9.9\n"
                       "origin-as: 19281\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "9.9.9.9", "193.0.6.139"});
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(asns(bulk->asn, 3), QList<int>({15169, 19281, 0}));
        QCOMPARE(QString(bulk->netname[0]), QString("GOOGLE"));
        QCOMPARE(QString(bulk->netname[1]), QString());
        QCOMPARE(QString(bulk->netname[2]), QString());
        QCOMPARE(QString(bulk->orgname[2]), QString());
    }

    void nedrikExtended_data()
    {
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<int>("geoFields");
        // geo_fields must match this column: the value given with the geolocation fixture, or 0
        // without it.
        QTest::newRow("with geolocation") << fixture("nedrik-bulk-ext.txt") << 10;
        QTest::newRow("without geolocation") << fixture("nedrik-bulk.txt") << 0;
    }
    void nedrikExtended()
    {
        QFETCH(std::string, reply);
        QFETCH(int, geoFields);
        WhoisPeer peer;
        peer.answerAll(reply);
        pointAllAt(peer);
        auto bulk = record<_whois_bulk_ext>({"8.8.8.8", "193.0.6.139"});
        // Preset latitude and city show that a reply without geolocation clears them instead of
        // keeping the old values.
        bulk->latitude[1] = 99;
        strcpy(bulk->city[1], "stale");
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik_bulk_ext(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(bulk->geo_fields, geoFields);
        // The record of 10.0.0.1 (not asked) in between takes no slot.
        QCOMPARE(bulk->asn[1], 3333);
        if (!geoFields) {
            QCOMPARE(bulk->latitude[1], 0.0);
            QCOMPARE(QString(bulk->city[1]), QString());
            return;
        }
        QCOMPARE(bulk->latitude[0], 37.4056);
        QCOMPARE(bulk->longitude[0], -122.0775); // west of Greenwich keeps its sign
        QCOMPARE(QString(bulk->city[0]), QString("Mountain View"));
        QCOMPARE(QString(bulk->region[0]), QString("California"));
        QCOMPARE(QString(bulk->country[1]), QString("Netherlands"));
        QCOMPARE(bulk->longitude[1], 4.8897);
    }

    void nedrikParseMessages()
    {
        WhoisPeer peer;
        // Malformed numbers keep their parseable prefix: "151x69" gives 151, "12.5.3" gives 12.5,
        // and the 80-character city is cut to 49 characters.
        peer.answerAll("IP: 8.8.8.8\norigin-as: 151x69\nLatitude: 12.5.3\nCity: " + std::string(80, 'c') +
                       "\n");
        pointAllAt(peer);
        auto bulk = record<_whois_bulk_ext>({"8.8.8.8"});
        MessageContext m;
        m.ctx->verbosity = 1;
        QCOMPARE(w_lookup_all_nedrik_bulk_ext(m.ctx, bulk.get()), 0);
        QCOMPARE(bulk->asn[0], 151);
        QCOMPARE(bulk->latitude[0], 12.5);
        QCOMPARE(strlen(bulk->city[0]), size_t(49));
        QCOMPARE(QString::fromStdString(takeMessages()),
                 QString("Parse error at 'x': non-numeric value at position 3 of 151x69).\n"
                         "Parse error at '.': can't parse value at position 4 of 12.5.3).\n"));
    }

    // No reply: -1, every AS 0 and (except for Cymru) the names cleared.
    void noReply_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("Team Cymru") << 0;
        QTest::newRow("RIPE NCC RIS") << 1;
        QTest::newRow("Nedrik") << 2;
    }
    void noReply()
    {
        QFETCH(int, kind);
        WhoisPeer peer;
        // The peer never answers, so each lookup has to give up.
        peer.answerAll(WhoisPeer::Reply{"", WhoisPeer::StaySilent});
        pointAllAt(peer);
        auto bulk = record<_whois_bulk>({"8.8.8.8", "9.9.9.9"});
        for (int k = 0; k < 2; ++k) {
            bulk->asn[k] = 7;
            strcpy(bulk->netname[k], "old");
            strcpy(bulk->orgname[k], "old");
        }
        MessageContext m;
        // The limits from shortLimits bound how long the lookup waits for the silent peer.
        m.ctx->limits = shortLimits();
        m.ctx->verbosity = 1;
        const int result = kind == 0   ? w_lookup_as_cymru_bulk(m.ctx, bulk.get())
                           : kind == 1 ? w_lookup_all_riswhois_bulk(m.ctx, bulk.get())
                                       : w_lookup_all_nedrik_bulk(m.ctx, bulk.get());
        QCOMPARE(result, -1);
        QCOMPARE(asns(bulk->asn, 2), QList<int>({0, 0}));
        // Cymru leaves names untouched; RIS and Nedrik clear them along with the AS numbers.
        QCOMPARE(QString(bulk->netname[1]), kind == 0 ? QString("old") : QString());
        QCOMPARE(QString::fromStdString(takeMessages()), QString("No reply from 127.0.0.1.\n"));
        // A null record is refused with −1.
        QCOMPARE(w_lookup_as_cymru_bulk(m.ctx, nullptr), -1);
    }

    void countBeyondTheSlots()
    {
        WhoisPeer peer;
        peer.answerAll("header\n");
        pointAllAt(peer);
        std::string lines;
        auto bulk = fullRecord<_whois_bulk>(&lines);
        // A count of 5000 still sends exactly 1024 address lines, and a negative count sends an
        // empty begin/end request; both return 0 even for a reply that is only a header line.
        bulk->count = 5000;
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_as_cymru_bulk(ctx, bulk.get()), 0);
        bulk->count = -3;
        QCOMPARE(w_lookup_as_cymru_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(lineCount(peer.requests().at(0)), 1026);
        QCOMPARE(peer.requests().at(1), std::string("begin\nend\n"));
    }
};

QTEST_APPLESS_MAIN(TestWhoisBulk)
#include "tst_whoisbulk.moc"
