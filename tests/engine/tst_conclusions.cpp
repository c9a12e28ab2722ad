// The report of a finished trace from hand-made hop tables: hop lines, silent
// runs and the three anomaly rules, the path end and the UDP port naming.
#include "conclusions.h"
#include "eventrecorder.h"
#include "ownedsession.h"
#include "probes.h"
#include "reportlookups.h"
#include "whois.h"
#include "whoispeer.h"

#include <QtTest>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{

constexpr uint32_t targetByte = 200;

struct Fixture : OwnedSession {
    EventRecorder recorder;

    Fixture()
    {
        s->host = &recorder;
        s->quiet = 1;
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->target_addr.s_addr = htonl(0x0a000000 | targetByte);
        EventRecorder::install();
    }

    void addProbe(int hop, char kind)
    {
        auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        p->send_time = {1000, 0};
        velt_record_probe(s, p, hop);
        if (kind == '-')
            return;
        hop_info &h = s->hops[hop];
        p->reply_time = {1000, 500};
        const uint32_t last = kind == 't'   ? targetByte
                              : kind == 'x' ? 100u + unsigned(hop)
                                            : unsigned(hop) + 1;
        p->replier.s_addr = htonl(0x0a000000 | last);
        p->code = kind == 't' ? -1 : -2;
        h.replies++;
        h.last_reply = p->reply_time;
        if (kind == 't')
            h.flags |= 1;
        s->replies++;
    }

    // Hops separated by blanks; each lists its probes newest first: 'r' the
    // router of that hop, 'x' another router, 't' the target, '-' silent;
    // an optional ":state" gives the adaptive state.
    void build(const QString &hops, int numHops)
    {
        const QStringList tokens = hops.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        s->hilength = int(tokens.size());
        for (int hop = 0; hop < tokens.size(); ++hop) {
            const QStringList parts = tokens[hop].split(QLatin1Char(':'));
            const QString probes = parts[0];
            for (int i = int(probes.size()) - 1; i >= 0; --i)
                addProbe(hop, probes[i].toLatin1());
            if (parts.size() > 1)
                s->hops[hop].state = uint16_t(parts[1].toUInt());
        }
        if (numHops >= 0) {
            s->num_hops = numHops;
            s->path_end_known = 1;
            for (trace_packet *p = s->hops[numHops].probes; p; p = p->next_in_hop)
                if (p->code == -1 || p->reply_time.tv_sec)
                    p->path_end = 1;
        }
    }

    QString rendered() const
    {
        QStringList out;
        for (const RecordedEvent &e : recorder.events) {
            switch (e.code) {
            case EVT_REPORT_HEADER:
            case EVT_HOP:
            case EVT_NO_TARGET_REPLY: out << QStringLiteral("%1:%2").arg(e.code).arg(e.a); break;
            case EVT_NEGLECTED: out << QStringLiteral("%1:%2,%3").arg(e.code).arg(e.a).arg(e.b); break;
            case EVT_STATEFUL_FIREWALL:
            case EVT_FLAG_FILTER:
            case EVT_BSD_BUG:
            case EVT_DONE: out << QString::number(e.code); break;
            default: break;
            }
        }
        return out.join(QLatin1Char(' '));
    }
};

} // namespace

class TestConclusions : public QObject
{
    Q_OBJECT

private slots:
    void report_data()
    {
        QTest::addColumn<QString>("hops");
        QTest::addColumn<int>("numHops");
        QTest::addColumn<QString>("expected");
        // 11 header (last hop), 16 hop line, 12 silent run {hop, run},
        // 13 stateful firewall, 14 flag filter, 15 BSD bug, 19 no target, 21 done.
        QTest::newRow("every hop answers") << "rr rr tt" << 2 << "11:2 16:0 16:1 16:2 21";
        QTest::newRow("ttl 3 and 4 silent") << "r r -- -- r t" << 5 << "11:5 16:0 16:1 12:4,2 16:4 16:5 21";
        QTest::newRow("target after ttl 3 and 4 silent")
            << "r r -- -- tt" << 4 << "11:4 16:0 16:1 12:4,2 15 16:4 21";
        QTest::newRow("target never answers") << "r r -- -- --" << -1 << "11:4 16:0 16:1 19:4 21";
        QTest::newRow("bsd bug after a long silence")
            << "r - - - - - - - - - - t" << 11 << "11:11 16:0 12:11,10 15 16:11 21";
        QTest::newRow("short silence is no bsd bug") << "r - - t" << 3 << "11:3 16:0 12:3,2 16:3 21";
        QTest::newRow("stateful firewall")
            << "r:0 r:0 r:0 r:0 -:0 t:1" << 5 << "11:5 16:0 16:1 16:2 16:3 13 12:5,1 16:5 21";
        QTest::newRow("flag filter before the target")
            << "r:0 r:0 -:0 t:18" << 3 << "11:3 16:0 16:1 14 12:3,1 16:3 21";
        QTest::newRow("directly connected target") << "tt" << 0 << "11:0 16:0 21";
        QTest::newRow("hops beyond the path end are not reported")
            << "r tt tt tt" << 1 << "11:1 16:0 16:1 21";
    }
    void report()
    {
        QFETCH(QString, hops);
        QFETCH(int, numHops);
        QFETCH(QString, expected);
        Fixture f;
        f.build(hops, numHops);
        finish(f.s);
        QCOMPARE(f.rendered(), expected);
        QCOMPARE(f.s->concluded, 1);
        QVERIFY(f.s->probe_end_time.tv_sec != 0);
    }

    // Probes that ended the path move to the path-end hop: all of them
    // (classic) or only the newest (multi-port and ICMP engines).
    void pathEndProbesMove()
    {
        for (VeltPathEndMove move : {VeltMoveAllPathEnds, VeltMoveNewestPathEnd}) {
            Fixture f;
            f.build("r t t t", 1);
            f.s->hops[2].probes->path_end = 1;
            f.s->hops[3].probes->path_end = 1;
            velt_conclude(f.s, move);
            int atPathEnd = 0;
            for (const trace_packet *p = f.s->probes; p; p = p->next_probe)
                atPathEnd += p->path_end && p->hop == 1;
            QCOMPARE(atPathEnd, move == VeltMoveAllPathEnds ? 3 : 2);
            QCOMPARE(int(f.s->hops[3].probes->hop), 1); // the newest always moves
            QCOMPARE(int(f.s->hops[2].probes->hop), move == VeltMoveAllPathEnds ? 1 : 2);
        }
    }

    // One line per hop: a new replier carries the previous one as
    // prev_replier, a repeat carries its own address, a silent probe keeps
    // the last values.
    void packetInfoOfALine()
    {
        Fixture f;
        f.build("rr-x", -1);
        finish(f.s);
        QStringList infos;
        for (const RecordedEvent &e : f.recorder.all(EVT_PACKET_INFO))
            infos << QStringLiteral("%1>%2").arg(e.a).arg(e.b);
        QCOMPARE(infos.join(QLatin1Char(' ')), QStringLiteral("0>1 1>1 1>-1 1>100"));
    }

    // A UDP report names the first probe's port: the base is raised by one.
    void udpReportNamesFirstPort()
    {
        Fixture f;
        VeltSetupUDPMode(f.s);
        QCOMPARE(f.s->dport, 33433);
        f.build("r t", 1);
        finish(f.s);
        QCOMPARE(f.s->dport, 33434);
    }

    // Without a registry answer the report still goes on; the failure is
    // a warning at verbosity 1.
    void failedLookupDoesNotStopTheReport()
    {
        Fixture f;
        f.s->verbosity = 1;
        f.s->lookup_as = 1;
        f.build("r t", 1);
        f.s->whois = nullptr;
        finish(f.s);
        QCOMPARE(f.recorder.errors, std::vector<int>{ERR_AS_LOOKUP});
        QVERIFY(f.recorder.has(EVT_DONE));
    }

    // The report's registry look-ups: one bulk request with every answering
    // hop's first replier; a line shows the answers of its first replier.
    void bulkLookups_data()
    {
        QTest::addColumn<int>("source"); // 0 Nedrik, 1 Cymru
        QTest::newRow("nedrik") << 0;
        QTest::newRow("cymru") << 1;
    }
    void bulkLookups()
    {
        QFETCH(int, source);
        WhoisPeer peer;
        if (source == 0)
            peer.answerAll("IP: 10.0.0.1\norigin-as: 64501\nnet-name: NETONE\n"
                           "IP: 10.0.0.200\norigin-as: AS64502\nnet-name: NETTWO\n");
        else
            peer.answerAll("Bulk mode; whois.cymru.com\n64501   | 10.0.0.1\n64502   | 10.0.0.200\n");
        w_set_endpoint(source == 0 ? nedrik_server : cymru_server, "127.0.0.1", peer.port());
        Fixture f;
        f.s->lookup_as = 1;
        f.s->lookup_netnames = source == 0;
        f.s->as_cymru = source == 1;
        f.build("rx - t", 2);
        velt_report_lookups_open(f.s);
        finish(f.s);
        velt_report_lookups_close(f.s);
        w_reset_endpoints();

        QVERIFY(f.recorder.errors.empty());
        QCOMPARE(peer.requests().size(), size_t(1));
        const std::string request = peer.requests().front();
        QVERIFY2(request.find("10.0.0.1\n10.0.0.200\n") != std::string::npos, request.c_str());
        if (source == 0)
            QVERIFY(request.find("app=\"Velt 0.1b1\"") != std::string::npos);
        const auto infos = f.recorder.all(EVT_PACKET_INFO);
        QCOMPARE(infos.size(), size_t(3));
        QCOMPARE(infos[0].asn, 64501u);
        QCOMPARE(infos[1].b, 100); // a second replier on the line
        QCOMPARE(infos[1].asn, 64501u);
        QCOMPARE(infos[2].asn, 64502u);
        if (source == 0) {
            QCOMPARE(infos[0].netname, std::string("NETONE"));
            QCOMPARE(infos[2].netname, std::string("NETTWO"));
        }
    }

    // A stop while the report waits for a registry that never answers ends
    // the wait, however patient the limits of the exchange: the window
    // closing the trace must not hang on a silent server.
    void stopDuringLookups_data()
    {
        QTest::addColumn<bool>("radb"); // single look-ups per line, else one bulk look-up
        QTest::newRow("bulk") << false;
        QTest::newRow("radb") << true;
    }
    void stopDuringLookups()
    {
        QFETCH(bool, radb);
        WhoisPeer peer;
        peer.answerAll(WhoisPeer::Reply{"", WhoisPeer::StaySilent});
        w_set_endpoint(radb ? radb_server : nedrik_server, "127.0.0.1", peer.port());
        const whois_limits saved = w_default_limits();
        whois_limits patient = saved;
        patient.idle_ms = patient.deadline_ms = 3600 * 1000;
        w_set_default_limits(patient);

        Fixture f;
        f.s->lookup_as = 1;
        f.s->as_radb = radb;
        f.build("r r t", 2);
        velt_report_lookups_open(f.s);
        w_set_default_limits(saved);
        std::thread stopper([&]() {
            while (peer.requests().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            f.s->status = -1;
        });
        finish(f.s);
        stopper.join();
        velt_report_lookups_close(f.s);
        w_reset_endpoints();

        QCOMPARE(peer.requests().size(), size_t(1));
        QCOMPARE(f.recorder.has(EVT_REPORT_HEADER), radb);
        QVERIFY(!f.recorder.has(EVT_PACKET_INFO));
        QVERIFY(!f.recorder.has(EVT_DONE));
    }

    // A stop during the report ends it at once.
    void stopDuringReport()
    {
        Fixture f;
        f.build("r r t", 2);
        VeltInitializeCallbacks(EventRecorder::onError, [](_velt_session_params *s, int code, void *param) {
            EventRecorder::onEvent(s, code, param);
            if (code == EVT_HOP)
                s->status = -1;
        });
        finish(f.s);
        QCOMPARE(f.recorder.count(EVT_HOP), 1);
        QVERIFY(!f.recorder.has(EVT_PACKET_INFO));
        QVERIFY(!f.recorder.has(EVT_DONE));
    }
};

QTEST_GUILESS_MAIN(TestConclusions)
#include "tst_conclusions.moc"
