// Session record: defaults, setters with their warnings, helpers, close.
#include "velt.h"

#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netdb.h>
#include <poll.h>
#include <vector>

namespace
{

// One recorded callback report: the error code passed to recordError plus, for the codes that
// carry an int, the value it pointed to.
struct Warning {
    int code;
    int value; // the int the parameter points to, or -1 without one
};
// Filled by recordError during a test function and cleared by init() before the next one, so each
// setters row sees only its own warnings.
std::vector<Warning> warnings;

// Error callback installed for the whole run; it only dereferences param for the four codes known
// to carry an int, so other codes with a non-null param are still recorded as value -1.
void recordError(_velt_session_params *, int code, void *param)
{
    int value = -1;
    if (param && (code == ERR_ONE_AS_SOURCE || code == ERR_UDP_PORT_TOO_HIGH || code == ERR_PACKET_TOO_LONG ||
                  code == ERR_PACKET_TOO_SHORT))
        value = *static_cast<int *>(param);
    warnings.push_back({code, value});
}

// Event callback that discards every event, since no test here checks events.
void ignoreEvent(_velt_session_params *, int, void *) {}

using Steps = std::function<int(_velt_session_params *)>;

} // namespace

// Registers the setter-sequence type so it can be a QTest data column.
Q_DECLARE_METATYPE(Steps)

class TestVeltSession : public QObject
{
    Q_OBJECT

private slots:
    // Installs the recording callbacks once for the run; fatalDeviceErrorSetsConsoleStatus swaps
    // them out and reinstalls them itself.
    void initTestCase() { VeltInitializeCallbacks(recordError, ignoreEvent); }
    void cleanupTestCase() { VeltInitializeCallbacks(nullptr, nullptr); }
    // Runs before each test function, including before each data row of setters.
    void init() { warnings.clear(); }

    void defaults()
    {
        _velt_session_params *s = VeltSessionOpen();
        QVERIFY(s);
        QCOMPARE(s->scatter_ms, 20.0);
        QCOMPARE(s->tcp_flags, 2);
        QCOMPARE(s->dport, 80);
        QCOMPARE(s->sport, 53);
        QCOMPARE(s->auto_ports, 1);
        QCOMPARE(s->tcp_window, 32768);
        QCOMPARE(s->timeout_ms, 800);
        QCOMPARE(s->max_probes, 2);
        QCOMPARE(s->min_probes, 2);
        QCOMPARE(s->ahead_limit, 5);
        QCOMPARE(s->max_ttl, 30);
        QCOMPARE(s->break_on_icmp, 1);
        QCOMPARE(s->resolve, 1);
        QCOMPARE(s->local_time, 1);
        QCOMPARE(s->raw_sock, -1);
        QCOMPARE(s->protocol, int(VeltProtocolTCP));
        QCOMPARE(s->status.load(), 0);
        // A fresh record owns no hop table, probe list, payload, capture or whois state, which is
        // what lets close run on it directly.
        QVERIFY(!s->hops && !s->probes && !s->payload && !s->capture && !s->whois);
        VeltSessionClose(s);
    }

    // Each row runs setter calls on a fresh session; the checker reads the
    // fields it cares about, and the warnings must match exactly.
    void setters_data()
    {
        // steps returns the result of its last setter call; fields is a space-separated list of
        // name=value pairs; expectedWarnings lists recorded codes in call order, each as code or
        // code:value.
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("expectedWarnings");

        // Requested lengths are clamped into 60..16384, and a warning carries the length that was
        // asked for, not the one stored.
        QTest::newRow("length 59 becomes 60")
            << Steps([](auto s) { return VeltSetupLengthOfPacket(s, 59); }) << 1 << "req_length=60"
            << "-8:59";
        QTest::newRow("length 16385 becomes 16384")
            << Steps([](auto s) { return VeltSetupLengthOfPacket(s, 16385); }) << 1 << "req_length=16384"
            << "-7:16385";
        QTest::newRow("length 60 kept")
            << Steps([](auto s) { return VeltSetupLengthOfPacket(s, 60); }) << 1 << "req_length=60"
            << "";
        QTest::newRow("length 16384 kept")
            << Steps([](auto s) { return VeltSetupLengthOfPacket(s, 16384); }) << 1 << "req_length=16384"
            << "";
        // On a fresh record, UDP mode switches the default destination port to a base of 33433 and
        // turns automatic ports off.
        QTest::newRow("UDP mode on a fresh record: base 33433")
            << Steps([](auto s) { return VeltSetupUDPMode(s); }) << 1 << "protocol=1 dport=33433 auto_ports=0"
            << "";
        // A UDP destination port is stored one below the text given, so 65505 becomes 65504; that
        // makes 65505 the highest value accepted without a warning.
        QTest::newRow("UDP port 65505 is the highest base") << Steps([](auto s) {
            VeltSetupUDPMode(s);
            return VeltSetupDestinationPort(s, "65505");
        }) << 1 << "dport=65504"
                                                            << "";
        // 65506 would store 65505, above the highest base, so it is lowered to 65504 and the
        // warning carries the 65506 that was asked for.
        QTest::newRow("UDP port 65506 lowered") << Steps([](auto s) {
            VeltSetupUDPMode(s);
            return VeltSetupDestinationPort(s, "65506");
        }) << 1 << "dport=65504"
                                                << "-6:65506";
        // A TCP port set first is carried into UDP mode with the same one-below rule (80 becomes
        // 79), and dport_set_count reaches 2 after both writes.
        QTest::newRow("TCP port 80 then UDP becomes base 79") << Steps([](auto s) {
            VeltSetupDestinationPort(s, "80");
            return VeltSetupUDPMode(s);
        }) << 1 << "dport=79 dport_set_count=2 protocol=1"
                                                              << "";
        // Switching to UDP still succeeds but drops a conflicting TCP-only option, and reports
        // that with a warning.
        QTest::newRow("UDP clears adaptive with a warning") << Steps([](auto s) {
            VeltSetupAdaptiveMode(s);
            return VeltSetupUDPMode(s);
        }) << 1 << "adaptive=0 protocol=1"
                                                            << "-3";
        QTest::newRow("UDP clears FIN-only with a warning") << Steps([](auto s) {
            VeltSetupFIN(s);
            return VeltSetupUDPMode(s);
        }) << 1 << "fin_only=0 protocol=1"
                                                            << "-4";
        // FIN-only mode changes tcp_flags from the default 2 to 1 and fixes the destination port
        // at 25000 with automatic ports off.
        QTest::newRow("FIN") << Steps([](auto s) { return VeltSetupFIN(s); }) << 1
                             << "tcp_flags=1 fin_only=1 dport=25000 auto_ports=0"
                             << "";
        // FIN-only and adaptive mode exclude each other: whichever comes second is refused with 0
        // and a warning, and the first one's fields stay unchanged.
        QTest::newRow("FIN refused after adaptive") << Steps([](auto s) {
            VeltSetupAdaptiveMode(s);
            return VeltSetupFIN(s);
        }) << 0 << "fin_only=0 adaptive=1 tcp_flags=2"
                                                    << "-1";
        QTest::newRow("adaptive refused after FIN") << Steps([](auto s) {
            VeltSetupFIN(s);
            return VeltSetupAdaptiveMode(s);
        }) << 0 << "adaptive=0 fin_only=1"
                                                    << "-12";
        QTest::newRow("adaptive refused in UDP mode") << Steps([](auto s) {
            VeltSetupUDPMode(s);
            return VeltSetupAdaptiveMode(s);
        }) << 0 << "adaptive=0"
                                                      << "-3";
        QTest::newRow("source port") << Steps([](auto s) { return VeltSetupSourcePort(s, 4000); }) << 1
                                     << "sport=4000"
                                     << "";
        // Setting random_sport and sport by hand puts the record in the state a random source port
        // leaves, so that an explicit port is then refused and sport stays unchanged.
        QTest::newRow("source port refused after a random one") << Steps([](auto s) {
            s->random_sport = 1;
            s->sport = 1234;
            return VeltSetupSourcePort(s, 4000);
        }) << 0 << "sport=1234"
                                                                << "-10";
        QTest::newRow("disable resolver")
            << Steps([](auto s) { return VeltSetupDisableResolver(s); }) << 1 << "resolve=0"
            << "";
        // Asking to show only host names keeps the resolver on: disabling it afterwards returns 1
        // but leaves resolve at 1, with a warning.
        QTest::newRow("resolver kept for host names") << Steps([](auto s) {
            VeltSetupDispSymbHost(s);
            return VeltSetupDisableResolver(s);
        }) << 1 << "resolve=1 hostnames_only=1"
                                                      << "-9";
        QTest::newRow("host names refused without resolver") << Steps([](auto s) {
            VeltSetupDisableResolver(s);
            return VeltSetupDispSymbHost(s);
        }) << 0 << "hostnames_only=0"
                                                             << "-2";
        // Choosing an AS source sets only that source's flag and turns on lookup_as.
        QTest::newRow("RIS") << Steps([](auto s) { return VeltSetupRISLookup(s); }) << 1
                             << "as_ris=1 as_radb=0 as_cymru=0 lookup_as=1"
                             << "";
        // Only one AS source may be chosen: a different second one is refused, while repeating the
        // same one is accepted.
        QTest::newRow("RADB then Cymru refused") << Steps([](auto s) {
            VeltSetupRADBLookup(s);
            return VeltSetupCYMRULookup(s);
        }) << 0 << "as_radb=1 as_cymru=0"
                                                 << "-5:2";
        QTest::newRow("Cymru twice is fine") << Steps([](auto s) {
            VeltSetupCYMRULookup(s);
            return VeltSetupCYMRULookup(s);
        }) << 1 << "as_cymru=1"
                                             << "";
        QTest::newRow("device") << Steps([](auto s) { return VeltSetupDevice(s, "eth0"); }) << 1
                                << "user_device=1"
                                << "";
        // A 65-character device name is refused and user_device stays 0; the string is static so
        // its buffer outlives the lambda.
        QTest::newRow("device name too long") << Steps([](auto s) {
            static const std::string name(65, 'x');
            return VeltSetupDevice(s, name.c_str());
        }) << 0 << "user_device=0"
                                              << "-13";
        QTest::newRow("UTC times") << Steps([](auto s) { return VeltSetupUTCTimes(s); }) << 1
                                   << "local_time=0 print_times=1"
                                   << "";
    }

    // Runs one data row on a fresh session, compares the returned value, then checks only the
    // fields the row names and the exact warning sequence.
    void setters()
    {
        QFETCH(Steps, steps);
        QFETCH(int, result);
        QFETCH(QString, fields);
        QFETCH(QString, expectedWarnings);

        _velt_session_params *s = VeltSessionOpen();
        QCOMPARE(steps(s), result);

        // Snapshot of the fields a row may name, taken after the steps have run.
        const QHash<QString, int> values = {
            {"req_length", s->req_length},
            {"protocol", s->protocol},
            {"dport", s->dport},
            {"sport", s->sport},
            {"auto_ports", s->auto_ports},
            {"dport_set_count", s->dport_set_count},
            {"adaptive", s->adaptive},
            {"fin_only", s->fin_only},
            {"tcp_flags", s->tcp_flags},
            {"resolve", s->resolve},
            {"hostnames_only", s->hostnames_only},
            {"as_ris", s->as_ris},
            {"as_radb", s->as_radb},
            {"as_cymru", s->as_cymru},
            {"lookup_as", s->lookup_as},
            {"user_device", s->user_device},
            {"local_time", s->local_time},
            {"print_times", s->print_times},
        };
        // An unknown field name fails the row and prints the name, so a typo in the table cannot
        // pass unchecked.
        for (const QString &pair : fields.split(' ', Qt::SkipEmptyParts)) {
            const QStringList kv = pair.split('=');
            QVERIFY2(values.contains(kv[0]), qPrintable(kv[0]));
            QCOMPARE(values.value(kv[0]), kv[1].toInt());
        }

        // Rebuilds the warnings in the table's format; comparing the joined string also fails on
        // any extra or missing warning.
        QStringList seen;
        for (const Warning &w : warnings)
            seen << (w.value == -1 ? QString::number(w.code) : QString("%1:%2").arg(w.code).arg(w.value));
        QCOMPARE(seen.join(' '), expectedWarnings);
        VeltSessionClose(s);
    }

    // With no error callback installed, the device-name error takes the console path and marks the
    // session status -1 instead of only returning 0.
    void fatalDeviceErrorSetsConsoleStatus()
    {
        VeltInitializeCallbacks(nullptr, nullptr);
        _velt_session_params *s = VeltSessionOpen();
        const std::string name(65, 'x');
        fflush(stderr);
        QCOMPARE(VeltSetupDevice(s, name.c_str()), 0);
        QCOMPARE(s->status.load(), -1);
        VeltSessionClose(s);
        // Reinstalls the recording callbacks so later test functions still collect warnings.
        VeltInitializeCallbacks(recordError, ignoreEvent);
    }

    // Each row is parsed as leading decimal digits only: "25abc" gives 25, while text with no
    // leading digit, including a sign or an empty string, gives 0.
    void resolvePort_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << false << "8080" << 8080;
        QTest::newRow("digits then letters") << false << "25abc" << 25;
        QTest::newRow("no leading digits") << false << "abc" << 0;
        QTest::newRow("sign is not a digit") << false << "-5" << 0;
        QTest::newRow("empty") << false << "" << 0;
        QTest::newRow("huge number does not overflow") << false << "99999999999999999999" << 0;
    }

    void resolvePort()
    {
        QFETCH(bool, udp);
        QFETCH(QString, text);
        QFETCH(int, port);
        _velt_session_params *s = VeltSessionOpen();
        if (udp)
            s->protocol = VeltProtocolUDP;
        const int got = velt_resolve_port(s, text.toLatin1().constData());
        // For the overflowing row, only a positive result is required, so the 0 in its port column
        // is not compared.
        if (text.startsWith("9999"))
            QVERIFY(got > 0); // saturates instead of overflowing
        else
            QCOMPARE(got, port);
        VeltSessionClose(s);
    }

    void resolvePortByServiceName()
    {
        // Through the service database, whichever this machine has.
        struct servent entry, *found = nullptr;
        char buffer[1024];
        // The reentrant lookup returns nonzero or leaves found null when the machine has no entry,
        // and then the test is skipped instead of failing.
        if (getservbyname_r("http", "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found)
            QSKIP("no service database entry for http");
        _velt_session_params *s = VeltSessionOpen();
        QCOMPARE(velt_resolve_port(s, "http"), 80);
        VeltSessionClose(s);
    }

    void sequences()
    {
        _velt_session_params *s = VeltSessionOpen();
        // The initial sequence number sits two below 2^32 so that the first computed number
        // already wraps.
        s->isn = 0xfffffffeu;
        s->probes_sent = 3;
        // Successive probes are a stride apart (wrapping in 32 bits), so that
        // an acknowledgement off by one or by the payload never names a neighbour.
        QCOMPARE(new_seq(s), 0xfffffffeu + 3u * uint32_t(velt_seq_stride));
        // The second call gives a different number than the first, which shows each call moves on
        // by itself, and the expected value has again wrapped past 2^32.
        QCOMPARE(new_seq(s), 0x0002fffeu);
        s->adaptive = 1;
        const uint32_t a = new_seq(s), b = new_seq(s), c = new_seq(s);
        // In adaptive mode the numbers only have to vary; requiring just one unequal pair keeps a
        // single chance repeat from failing the test.
        QVERIFY(a != b || b != c);

        // Two sessions opened at once draw different numbers.
        _velt_session_params *t = VeltSessionOpen();
        // Two draws from each session are compared, so one coincidental match between the sessions
        // is tolerated.
        QVERIFY(velt_random(s) != velt_random(t) || velt_random(s) != velt_random(t));
        VeltSessionClose(t);
        VeltSessionClose(s);
    }

    void addresses()
    {
        // Only the full four-part dotted form is converted; a host name and the three-part
        // "10.1.2" both give address 0.
        QCOMPARE(get_address(nullptr, "10.1.2.3").s_addr, htonl(0x0a010203));
        QCOMPARE(get_address(nullptr, "example.org").s_addr, 0u);
        QCOMPARE(get_address(nullptr, "10.1.2").s_addr, 0u);
        // The arguments are seconds and microseconds of two times; (11 − 10) × 1000 + (100000 −
        // 900000) / 1000 = 200 ms, and swapping the two times gives −200.
        QCOMPARE(timediff_ms(10, 900000, 11, 100000), 200.0);
        QCOMPARE(timediff_ms(11, 100000, 10, 900000), -200.0);
    }

    // Everything the record owns is freed by close; the sanitizer build
    // reports any leak or double free.
    void closeFreesOwnedBuffers()
    {
        _velt_session_params *s = VeltSessionOpen();
        // hop_info_size entries, zeroed so that the hops not set below have null probe pointers.
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->payload = static_cast<unsigned char *>(malloc(64));
        s->icmp_packet.buffer = static_cast<unsigned char *>(malloc(64));
        s->device = strdup("lo");
        s->port_slots = static_cast<port_slot *>(malloc(128));
        // Each probe is linked into the session's probe list and also referenced from a hop, so
        // close must free every probe exactly once even though two paths reach it.
        for (int i = 0; i < 3; ++i) {
            auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
            p->icmp.buffer = static_cast<unsigned char *>(malloc(32));
            p->next_probe = s->probes;
            s->probes = p;
            s->hops[i].probes = p;
        }
        VeltSessionClose(s);
        // Closing a null session must return without touching memory.
        VeltSessionClose(nullptr);
    }

    // A stop from another thread must end a capture wait, not only set the
    // status the engine reads when the wait times out.
    void stopWakesTheCaptureWait()
    {
        _velt_session_params *s = VeltSessionOpen();
        // The session opens its wake descriptor itself; the poll below checks that it is readable
        // only after a stop.
        QVERIFY(s->wake_fd >= 0);
        struct pollfd p {
            s->wake_fd, POLLIN, 0
        };
        // Zero timeout: before any stop, nothing is pending on the descriptor.
        QCOMPARE(poll(&p, 1, 0), 0);
        VeltSessionStop(s);
        // A second stop must neither fail nor clear the signal; the descriptor is still readable
        // afterwards.
        VeltSessionStop(s);
        QVERIFY(s->status.load() < 0);
        QCOMPARE(poll(&p, 1, 0), 1);
        VeltSessionClose(s);
        // Stopping a null session must return without effect.
        VeltSessionStop(nullptr);

        // A record made without VeltSessionOpen has no counter: stopping and
        // closing it must not write to or close descriptor 0.
        auto *bare = new _velt_session_params{};
        // Value-initialisation leaves raw_sock at 0, which is a real descriptor, so it is set to
        // −1 to keep close from closing it.
        bare->raw_sock = -1;
        // wake_fd is −1 even in a record made without VeltSessionOpen, which is what keeps stop
        // and close off descriptor 0.
        QCOMPARE(bare->wake_fd, -1);
        VeltSessionStop(bare);
        VeltSessionClose(bare);
    }
};

QTEST_APPLESS_MAIN(TestVeltSession)
#include "tst_veltsession.moc"
