// The checks of a trace request, its encoding, and the record of a finished
// trace that travels back: what a hostile window could send is refused,
// never acted on, and the record rebuilds the session the report reads.

#include "probewire.h"
#include "proberequest.h"
#include "recordingrelay.h"
#include "velt.h"
#include "wirebuffer.h"

#include <QTest>

#include <arpa/inet.h>
#include <functional>

namespace
{

ProbeRequest validRequest()
{
    ProbeRequest r;
    r.target = "10.77.3.2";
    return r;
}

uint32_t address(const char *text)
{
    struct in_addr a {};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

trace_packet *addProbe(_velt_session_params *s, short hop, uint32_t key, const char *replier)
{
    auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
    p->hop = hop;
    p->key = key;
    p->code = -2;
    p->send_time = {100, int(key)};
    if (replier) {
        p->replier.s_addr = address(replier);
        p->reply_time = {100, int(key) + 500};
    }
    p->packet[template_tcp_offset + 13] = static_cast<unsigned char>(key);
    p->next_probe = s->probes;
    s->probes = p;
    if (hop >= 0) {
        p->next_in_hop = s->hops[hop].probes;
        s->hops[hop].probes = p;
    }
    return p;
}

} // namespace

class TestProbeRequest : public QObject
{
    Q_OBJECT

private slots:
    void sessionOptionsSurviveTheWay()
    {
        _velt_session_params *s = VeltSessionOpen();
        VeltSetupUDPMode(s);
        VeltSetupLengthOfPacket(s, 120);
        s->max_ttl = 12;
        s->timeout_ms = 1500;
        s->scatter_ms = 7.5;
        s->isn = 0xdeadbeef;
        s->verbosity = 3;
        s->print_times = 1;
        s->local_time = 0;
        s->target_text = "10.77.1.2";
        const std::string bytes = probe_encode_request(probe_request_from_session(s));

        ProbeRequest decoded;
        std::string refusal;
        QVERIFY2(probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal), refusal.c_str());
        _velt_session_params *applied = VeltSessionOpen();
        std::string device;
        probe_apply_request(decoded, applied, &device);
        QCOMPARE(applied->protocol, int(VeltProtocolUDP));
        QCOMPARE(applied->dport, s->dport);
        QCOMPARE(applied->req_length, 120);
        QCOMPARE(applied->max_ttl, 12);
        QCOMPARE(applied->timeout_ms, 1500);
        QCOMPARE(applied->scatter_ms, 7.5);
        QCOMPARE(applied->isn, 0xdeadbeefu);
        QCOMPARE(applied->verbosity, 3);
        QCOMPARE(applied->local_time, 0);
        QCOMPARE(decoded.target, std::string("10.77.1.2"));
        // The helper looks nothing up and captures only the trace's replies.
        QCOMPARE(applied->resolve, 0);
        QCOMPARE(applied->lookup_as, 0);
        QCOMPARE(applied->reply_filter, 1);
        QCOMPARE(applied->user_device, 0);
        VeltSessionClose(applied);
        VeltSessionClose(s);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<std::function<void(ProbeRequest &)>>("change");
        QTest::addColumn<QString>("reason");
        using Change = std::function<void(ProbeRequest &)>;
        QTest::newRow("loopback") << Change([](ProbeRequest &r) { r.target = "127.0.0.1"; }) << "loopback";
        QTest::newRow("loopback, other") << Change([](ProbeRequest &r) { r.target = "127.255.0.9"; }) << "loopback";
        QTest::newRow("multicast") << Change([](ProbeRequest &r) { r.target = "224.0.0.1"; }) << "multicast";
        QTest::newRow("multicast, last") << Change([](ProbeRequest &r) { r.target = "239.255.255.255"; }) << "multicast";
        QTest::newRow("broadcast") << Change([](ProbeRequest &r) { r.target = "255.255.255.255"; }) << "broadcast";
        QTest::newRow("this network") << Change([](ProbeRequest &r) { r.target = "0.1.2.3"; }) << "0.0.0.0/8";
        QTest::newRow("reserved") << Change([](ProbeRequest &r) { r.target = "240.0.0.1"; }) << "reserved";
        QTest::newRow("a name") << Change([](ProbeRequest &r) { r.target = "example"; }) << "not an IPv4";
        QTest::newRow("short form") << Change([](ProbeRequest &r) { r.target = "10.1"; }) << "not an IPv4";
        QTest::newRow("IPv6") << Change([](ProbeRequest &r) { r.target = "::1"; }) << "not an IPv4";
        QTest::newRow("empty") << Change([](ProbeRequest &r) { r.target.clear(); }) << "not an IPv4";
        QTest::newRow("foreign source") << Change([](ProbeRequest &r) { r.source = address("192.0.2.7"); })
                                        << "does not belong";
        QTest::newRow("loopback source") << Change([](ProbeRequest &r) { r.source = address("127.0.0.1"); })
                                         << "does not belong";
        QTest::newRow("protocol") << Change([](ProbeRequest &r) { r.protocol = 5; }) << "method";
        QTest::newRow("negative protocol") << Change([](ProbeRequest &r) { r.protocol = -1; }) << "method";
        QTest::newRow("flags") << Change([](ProbeRequest &r) { r.tcpFlags = 0x12; }) << "flags";
        QTest::newRow("FIN and adaptive") << Change([](ProbeRequest &r) {
            r.finOnly = r.adaptive = 1;
            r.tcpFlags = 1;
        }) << "flags";
        QTest::newRow("switch") << Change([](ProbeRequest &r) { r.breakOnIcmp = 2; }) << "switch";
        QTest::newRow("port") << Change([](ProbeRequest &r) { r.dport = 65536; }) << "port";
        QTest::newRow("negative port") << Change([](ProbeRequest &r) { r.sport = -1; }) << "port";
        QTest::newRow("short packet") << Change([](ProbeRequest &r) { r.reqLength = minpacklen - 1; }) << "length";
        QTest::newRow("long packet") << Change([](ProbeRequest &r) { r.reqLength = maxpacklen + 1; }) << "length";
        QTest::newRow("TTL 0") << Change([](ProbeRequest &r) { r.maxTtl = 0; }) << "TTL";
        QTest::newRow("TTL 256") << Change([](ProbeRequest &r) { r.maxTtl = 256; }) << "TTL";
        QTest::newRow("time-out") << Change([](ProbeRequest &r) { r.timeoutMs = 0; }) << "limits";
        QTest::newRow("probes") << Change([](ProbeRequest &r) { r.maxProbes = 101; }) << "limits";
        QTest::newRow("work-ahead") << Change([](ProbeRequest &r) { r.aheadLimit = 0; }) << "limits";
        QTest::newRow("detail") << Change([](ProbeRequest &r) { r.verbosity = 8; }) << "limits";
        QTest::newRow("interval") << Change([](ProbeRequest &r) { r.scatterMs = -1; }) << "interval";
        QTest::newRow("interval NaN") << Change([](ProbeRequest &r) { r.scatterMs = std::nan(""); }) << "interval";
    }
    void refusedRequests()
    {
        QFETCH(std::function<void(ProbeRequest &)>, change);
        QFETCH(QString, reason);
        ProbeRequest request = validRequest();
        change(request);
        const std::string bytes = probe_encode_request(request);
        ProbeRequest decoded;
        std::string refusal;
        QVERIFY(!probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal));
        QVERIFY2(QString::fromStdString(refusal).contains(reason), refusal.c_str());
    }

    void acceptedLimits_data()
    {
        QTest::addColumn<std::function<void(ProbeRequest &)>>("change");
        using Change = std::function<void(ProbeRequest &)>;
        QTest::newRow("plain") << Change([](ProbeRequest &) {});
        QTest::newRow("last unicast") << Change([](ProbeRequest &r) { r.target = "223.255.255.254"; });
        QTest::newRow("TTL 255") << Change([](ProbeRequest &r) { r.maxTtl = 255; });
        QTest::newRow("shortest packet") << Change([](ProbeRequest &r) { r.reqLength = minpacklen; });
        QTest::newRow("longest packet") << Change([](ProbeRequest &r) { r.reqLength = maxpacklen; });
        QTest::newRow("FIN only") << Change([](ProbeRequest &r) {
            r.finOnly = 1;
            r.tcpFlags = 1;
        });
        QTest::newRow("multi-port") << Change([](ProbeRequest &r) { r.protocol = VeltProtocolTCPMultiPort; });
    }
    void acceptedLimits()
    {
        QFETCH(std::function<void(ProbeRequest &)>, change);
        ProbeRequest request = validRequest();
        change(request);
        std::string refusal;
        QVERIFY2(probe_check_request(request, &refusal), refusal.c_str());
    }

    // Every cut of a valid request, and one byte too many, is refused.
    void malformedBytesAreRefused()
    {
        const std::string bytes = probe_encode_request(validRequest());
        ProbeRequest decoded;
        std::string refusal;
        for (size_t length = 0; length < bytes.size(); ++length)
            QVERIFY(!probe_decode_request(bytes.data(), length, &decoded, &refusal));
        QVERIFY(!probe_decode_request((bytes + '\0').data(), bytes.size() + 1, &decoded, &refusal));
        std::string wrongKind = bytes;
        wrongKind[0] = ProbeOpenMessage;
        QVERIFY(!probe_decode_request(wrongKind.data(), wrongKind.size(), &decoded, &refusal));
        // A target text that claims more bytes than there are.
        std::string longTarget = bytes;
        longTarget[bytes.size() - validRequest().target.size() - 4] = 100;
        QVERIFY(!probe_decode_request(longTarget.data(), longTarget.size(), &decoded, &refusal));
        QVERIFY(probe_decode_request(bytes.data(), bytes.size(), &decoded, &refusal));
    }

    // The record of a finished trace rebuilds the hop table and both probe
    // lists in their order (newest first), and the end comes last.
    void recordRebuildsTheTrace()
    {
        _velt_session_params *s = VeltSessionOpen();
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->protocol = VeltProtocolTCP;
        s->num_hops = 2;
        s->path_end_known = 1;
        s->hilength = 3;
        s->target_state = 1;
        s->local_addr.s_addr = address("10.77.1.1");
        s->target_addr.s_addr = address("10.77.3.2");
        s->device = strdup("veth0");
        s->hops[1].replies = 1;
        s->hops[1].state = 18;
        s->hops[2].flags = 1;
        addProbe(s, 0, 1, nullptr);
        addProbe(s, 1, 2, "10.77.2.1");
        addProbe(s, -1, 3, nullptr);
        for (uint32_t key = 4; key < 600; ++key) // more than one batch
            addProbe(s, short(key % 3), key, key % 2 ? "10.77.3.2" : nullptr);

        _velt_session_params *mirror = VeltSessionOpen();
        ProbeRecordReader reader(mirror);
        RecordingRelay relay;
        const std::vector<std::string> messages = probe_encode_record(s, 0, nullptr);
        QVERIFY(messages.size() > 3);
        for (size_t i = 0; i < messages.size(); ++i) {
            bool ended = false;
            QVERIFY(reader.read(messages[i], relay, &ended));
            QCOMPARE(ended, i + 1 == messages.size());
        }
        QCOMPARE(relay.ends.load(), 1);
        QCOMPARE(relay.endCode, 0);
        QCOMPARE(mirror->num_hops, 2);
        QCOMPARE(mirror->path_end_known, 1);
        QCOMPARE(mirror->hilength, 3);
        QCOMPARE(mirror->target_state, 1);
        QCOMPARE(mirror->local_addr.s_addr, s->local_addr.s_addr);
        QCOMPARE(mirror->target_addr.s_addr, s->target_addr.s_addr);
        QCOMPARE(QByteArray(mirror->device), QByteArray("veth0"));
        QCOMPARE(mirror->hops[1].state, uint16_t(18));
        QCOMPARE(mirror->hops[2].flags, uint16_t(1));
        const trace_packet *a = s->probes, *b = mirror->probes;
        for (; a && b; a = a->next_probe, b = b->next_probe) {
            QCOMPARE(b->key, a->key);
            QCOMPARE(b->hop, a->hop);
            QCOMPARE(b->replier.s_addr, a->replier.s_addr);
            QCOMPARE(b->reply_time.tv_usec, a->reply_time.tv_usec);
            QCOMPARE(b->packet[template_tcp_offset + 13], a->packet[template_tcp_offset + 13]);
        }
        QVERIFY(!a && !b);
        for (int hop = 0; hop < 3; ++hop) {
            const trace_packet *x = s->hops[hop].probes, *y = mirror->hops[hop].probes;
            for (; x && y; x = x->next_in_hop, y = y->next_in_hop)
                QCOMPARE(y->key, x->key);
            QVERIFY(!x && !y);
        }
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }

    // A record message that names a hop outside the table, or probes
    // before the hop table, is malformed; nothing is linked.
    void malformedRecordIsRefused()
    {
        _velt_session_params *s = VeltSessionOpen();
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        addProbe(s, 1, 7, "10.77.2.1");
        const std::vector<std::string> messages = probe_encode_record(s, ERR_SENDTO, "Raw TCP Sockets are disabled");
        _velt_session_params *mirror = VeltSessionOpen();
        ProbeRecordReader reader(mirror);
        RecordingRelay relay;
        bool ended = false;
        QVERIFY(!reader.read(messages[1], relay, &ended)); // probes before the hop table
        std::string badHop = messages[1];
        badHop[1 + 4 + 4 + 4] = char(0xff); // the hop's low byte: hop 255 + ...
        badHop[1 + 4 + 4 + 4 + 1] = char(0x7f);
        QVERIFY(reader.read(messages[0], relay, &ended));
        QVERIFY(!reader.read(badHop, relay, &ended));
        QVERIFY(!reader.read(messages[1].substr(0, messages[1].size() - 1), relay, &ended));
        QVERIFY(mirror->probes == nullptr);
        QVERIFY(reader.read(messages[1], relay, &ended));
        QVERIFY(reader.read(messages[2], relay, &ended));
        QVERIFY(ended);
        QCOMPARE(relay.endCode, int(ERR_SENDTO));
        QCOMPARE(relay.endMessage, std::string("Raw TCP Sockets are disabled"));
        VeltSessionClose(mirror);
        VeltSessionClose(s);
    }
};

QTEST_GUILESS_MAIN(TestProbeRequest)
#include "tst_proberequest.moc"
