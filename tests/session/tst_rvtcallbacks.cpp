// The GUI engine callbacks: the texts they log for events and errors, the
// errors that end a trace with an exit event, and the ports of event 1.
#include "eventcollector.h"
#include "ownedsession.h"
#include "rvtcallbacks.h"
#include "velt.h"
#include "veltmessages.h"

#include <QtTest>

#include <arpa/inet.h>
#include <string>

namespace
{

// Each test builds one Session, calls a handler, then calls window.deliver() before reading
// anything back; the collector is a member, so it is constructed before this body runs and lives
// exactly as long as the host pointer set to it.
struct Session : OwnedSession {
    EventCollector window;
    Session()
    {
        s->host = &window;
        s->resolve = 0;
        s->local_time = 0;
    }
};

// Text sink for velt_error_text: every piece is appended to the std::string passed as context,
// whatever stream it was meant for, so a message emitted in several pieces arrives as one string.
void collect(void *context, VeltTextStream, const char *text)
{
    static_cast<std::string *>(context)->append(text);
}

// The console's text of an error, without its labels: where the GUI must
// say the same.
QString consoleSentence(_velt_session_params *s, int code, void *param)
{
    // The console rendering uses the same session, code and param as the GUI handler did, so both
    // see identical input.
    std::string text;
    velt_error_text(s, code, param, VeltConsoleStyle, 0, collect, &text);
    QString sentence = QString::fromStdString(text);
    // QString::remove deletes every occurrence, so a label repeated inside a multi-part message is
    // stripped too, not only the leading one.
    sentence.remove(QStringLiteral("Velt warning: "));
    sentence.remove(QStringLiteral("Velt: "));
    return sentence;
}

struct in_addr address(const char *text)
{
    struct in_addr a {
    };
    inet_pton(AF_INET, text, &a);
    return a;
}

} // namespace

// Each slot builds a fresh Session, feeds one code to RVTEventHandler or RVTErrorHandler, delivers
// the collected events and then compares the window log, the event types and severities, and the
// session status.
class TestRVTCallbacks : public QObject
{
    Q_OBJECT

private slots:
    // A row with empty text is a code the GUI handler must stay silent on, even at verbosity 7;
    // every row expects severity 0 for whatever it does log.
    void eventTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("verbosity");
        QTest::addColumn<int>("intParam");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("severity");
        QTest::newRow("no code 0") << 0 << 0 << 7 << 0 << "" << 0;
        QTest::newRow("console-only 62") << int(EVT_OPEN_CHECK_START) << 0 << 7 << 0 << "" << 0;
        QTest::newRow("console-only 69") << int(EVT_OPEN_PORT_FOUND) << 0 << 7 << 0 << "" << 0;
        // Bare numbers without a named constant must also produce no window text.
        QTest::newRow("multi-port 60") << 60 << 0 << 7 << 0 << "" << 0;
        QTest::newRow("72") << 72 << 0 << 7 << 0 << "" << 0;
        QTest::newRow("77") << 77 << 0 << 7 << 0 << "" << 0;
        QTest::newRow("open check result") << int(EVT_OPEN_CHECK_RESULT) << 0 << 7 << 3 << "" << 0;
        // At verbosity 2 a sent probe is reported; the UDP row also shows DPORT=33438, which is
        // 33433 (the dport eventTexts sets) plus 5.
        QTest::newRow("sent icmp") << int(EVT_SENT) << int(VeltProtocolICMP) << 2 << 0 << "SENT ICMP TTL=5\n"
                                   << 0;
        QTest::newRow("sent udp") << int(EVT_SENT) << int(VeltProtocolUDP) << 2 << 0
                                  << "SENT UDP  TTL=5 DPORT=33438\n"
                                  << 0;
        // The four marks are single characters with no newline and are logged even at verbosity 0.
        QTest::newRow("timeout mark") << int(EVT_TIMEOUT_MARK) << 0 << 0 << 0 << "*" << 0;
        QTest::newRow("duplicate mark") << int(EVT_DUPLICATE_MARK) << 0 << 0 << 0 << "!" << 0;
        QTest::newRow("reply mark") << int(EVT_REPLY_MARK) << 0 << 0 << 0 << "." << 0;
        QTest::newRow("unknown mark") << int(EVT_UNKNOWN_MARK) << 0 << 0 << 0 << "?" << 0;
        // EVT_NOT_FOR_US changes with verbosity: at 3 it logs only the "?" mark, at 4 the full
        // sentence, so the threshold lies between those two values.
        QTest::newRow("not for us, quiet") << int(EVT_NOT_FOR_US) << 0 << 3 << 0 << "?" << 0;
        QTest::newRow("not for us, verbose") << int(EVT_NOT_FOR_US) << 0 << 4 << 0 << "Not for us\n" << 0;
        QTest::newRow("stateful firewall")
            << int(EVT_STATEFUL_FIREWALL) << 0 << 0 << 0
            << "**  [firewall] the next gateway may statefully inspect packets\n"
            << 0;
        QTest::newRow("bsd bug")
            << int(EVT_BSD_BUG) << 0 << 0 << 0
            << "**  [4.2-3 BSD bug?] the next gateway may errantly reply with reused TTLs\n"
            << 0;
        // The hop number shown is one above the int parameter: 4 gives " 5 ", padded by a space on
        // each side.
        QTest::newRow("hop") << int(EVT_HOP) << 0 << 0 << 4 << " 5 " << 0;
        QTest::newRow("hop end") << int(EVT_HOP_END) << 0 << 0 << 0 << "ms\n" << 0;
        // Unlike EVT_HOP, the TTL here is printed as passed: parameter 6 gives "TTL 6".
        QTest::newRow("no reply on ttl") << int(EVT_NO_REPLY_ON_TTL) << 0 << 3 << 6 << "No reply on TTL 6\n"
                                         << 0;
    }
    void eventTexts()
    {
        QFETCH(int, code);
        QFETCH(int, intParam);
        Session t;
        QFETCH(int, protocol);
        t.s->protocol = protocol;
        QFETCH(int, verbosity);
        t.s->verbosity = verbosity;
        t.s->dport = 33433;
        // Only EVT_SENT reads this struct; every other code receives a pointer to the row's int.
        velt_sent_info sent{4, 1, 2, 5};
        void *param = code == EVT_SENT ? static_cast<void *>(&sent) : static_cast<void *>(&intParam);
        RVTEventHandler(t.s, code, param);
        t.window.deliver();
        QTEST(t.window.log(), "text");
        // Every logged event must be a plain log event carrying the row's severity.
        for (const CollectedEvent &e : t.window.events) {
            QCOMPARE(e.type, int(SimpleLogEventType));
            QTEST(e.severity, "severity");
        }
        // No code in this table may end the trace, so the status must still read 0 afterwards.
        QCOMPARE(t.s->status.load(), 0);
    }

    // The text holds printf directives, including %n; the log must equal it byte for byte, which
    // holds only if the handler never uses it as a format string.
    void registryTextIsNeverAFormat()
    {
        Session t;
        // A char array rather than a literal, because the handler takes a non-const void pointer.
        char text[] = "AS%d 100% %s %n done\n";
        RVTEventHandler(t.s, EVT_TEXT, text);
        t.window.deliver();
        QCOMPARE(t.window.log(), QString::fromLatin1(text));
        QCOMPARE(t.window.events.at(0).severity, int(RVTRegistryText));
    }

    // The parameter is null, so the ports must come from the session's sport and dport; they
    // appear both in a log line and as a separate AutoPortsEventType event carrying the same two
    // numbers.
    void autoPortsReachTheWindow()
    {
        Session t;
        t.s->sport = 19021;
        t.s->dport = 21;
        RVTEventHandler(t.s, EVT_AUTO_PORTS, nullptr);
        t.window.deliver();
        QCOMPARE(t.window.log(), QString("Autoconfigured to source port 19021, destination port 21.\n"));
        const CollectedEvent *ports = t.window.last(AutoPortsEventType);
        QVERIFY(ports);
        QCOMPARE(ports->sourcePort, 19021);
        QCOMPARE(ports->destinationPort, 21);
    }

    void finishedSetsTheFinishTime()
    {
        Session t;
        t.s->verbosity = 0;
        // Real wall-clock start, so the handler's own reading of now cannot fall before it.
        gettimeofday(&t.s->start_time, nullptr);
        RVTEventHandler(t.s, EVT_FINISHED, nullptr);
        t.window.deliver();
        // The handler fills now itself; the log must hold the finish sentence even at verbosity 0
        // and end with the elapsed time.
        QVERIFY(t.s->now.tv_sec >= t.s->start_time.tv_sec);
        QVERIFY2(t.window.log().startsWith("Velt trace finished at "), qPrintable(t.window.log()));
        QVERIFY(t.window.log().endsWith("s elapsed)\n"));
    }

    // text is what the window logs; fatal means an error severity plus an exit event; message is
    // the exit event's error text; asConsole asks that the console rendering, labels removed,
    // match the window text exactly.
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asConsole"); // the console says the same, labels aside

        QTest::newRow("-1")
            << -1
            << "TCP flags are selected automatically using (-E) option.\n\t\t\tIgnoring FINs-only (-F) "
               "option and using adaptive Engine.\n"
            << false << "" << true;
        QTest::newRow("-5 cymru, radb asked") << -5
                                              << "Only one ASN lookup source may be used--you selected "
                                                 "Cymru.\n\t\t\tIgnoring your request to use "
                                                 "RADB.\n"
                                              << false << "" << true;
        // The asked port 70000 comes from errorTexts, and the fallback 33434 is the dport
        // errorTexts sets on the session.
        QTest::newRow("-6") << -6 << "Starting UDP port 70000 is too high.  Will start with 33434 instead.\n"
                            << false << "" << true;
        // These codes log nothing; only -11 is also checked against the console, which must stay
        // empty as well.
        QTest::newRow("-11 nothing") << -11 << "" << false << "" << true;
        QTest::newRow("60 nothing") << 60 << "" << false << "" << false;
        QTest::newRow("61 nothing") << 61 << "" << false << "" << false;
        QTest::newRow("-13")
            << -13
            << "Net interface names are limited to 64 characters. (e.g., \"eth0\" or \"ppp0\" or "
               "\"10.10.10.10\")\n"
            << true
            << "Net interface names are limited to 64 characters. (e.g., \"eth0\" or \"ppp0\" or "
               "\"10.10.10.10\")\n"
            << true;
        QTest::newRow("-18") << -18 << "Unknown host: text\n" << true << "Unknown host: text\n" << true;
        // The log text and the exit message may differ; for -23 and -24 the exit message is a
        // short sentence unrelated to the logged text.
        QTest::newRow("-19") << -19 << "raw socket" << true << "raw socket" << false;
        QTest::newRow("-21 warning") << -21 << "WSAIoctl" << false << "" << false;
        QTest::newRow("-23") << -23 << "malloc()" << true << "Not enought of memory" << false;
        QTest::newRow("-24") << -24
                             << "sendto Your platform may prevent you from using raw TCP sockets.\n"
                                "      This could be the result of a local (host-based) firewall\n"
                                "      or a permissions problem on this binary or the BPF device.\n"
                                "      You can try UDP-based tracing using the \"-u\" option.\n"
                             << true << "Raw TCP Sockets are disabled" << false;
        QTest::newRow("-26 ris") << -26 << "The RIPE NCC RIS lookup failed.\n" << false << "" << true;
        // The exit message drops the trailing newline for -30 and -31, but keeps it for -13, -18,
        // -32 and -33.
        QTest::newRow("-30") << -30 << "text\n" << true << "text" << true;
        QTest::newRow("-31") << -31 << "Failed to discover an appropriate interface.\n"
                             << true << "Failed to discover an appropriate interface." << true;
        QTest::newRow("-32") << -32 << "Unable to locate a local interface with IP address 10.9.9.9\n"
                             << true << "Unable to locate a local interface with IP address 10.9.9.9\n"
                             << true;
        // The device name comes from the session's device field, set to "veth7", and the text
        // after ERROR from the param.
        QTest::newRow("-33")
            << -33
            << "The network device \"veth7\" isn't available to Velt.  Try another or fix:\nERROR: "
               "text\n"
            << true
            << "The network device \"veth7\" isn't available to Velt.  Try another or fix:\nERROR: "
               "text\n"
            << true;
        QTest::newRow("-34") << -34 << "BIOCIMMEDIATE: text" << false << "" << true;
    }
    // The session is set up so that each row's text is fixed: as_cymru only for -5 and as_ris only
    // for -26.
    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(bool, fatal);
        Session t;
        t.s->as_cymru = code == -5;
        t.s->as_ris = code == -26;
        t.s->dport = 33434;
        t.s->adaptive = 0;
        t.s->user_device_text = "10.9.9.9";
        t.s->device = strdup("veth7");
        // Codes -5 and -6 take an int parameter, 1 and 70000 respectively; every other code takes
        // the char array.
        int asked = code == -5 ? 1 : 70000;
        char text[] = "text";
        void *param = code == -5 || code == -6 ? static_cast<void *>(&asked) : static_cast<void *>(text);
        RVTErrorHandler(t.s, code, param);
        t.window.deliver();

        QTEST(t.window.log(), "text");
        // Only SimpleLogEventType events are checked for severity, so the exit event a fatal row
        // also produces is skipped.
        for (const CollectedEvent &e : t.window.events)
            if (e.type == SimpleLogEventType)
                QCOMPARE(e.severity, fatal ? int(RVTError) : int(RVTWarning));
        QFETCH(bool, asConsole);
        if (asConsole)
            QCOMPARE(t.window.log(), consoleSentence(t.s, code, param));

        // A row is fatal exactly when an exit event was posted and the status went negative; the
        // two checks must agree.
        const CollectedEvent *exit = t.window.last(VeltExitEventType);
        QCOMPARE(exit != nullptr, fatal);
        QCOMPARE(t.s->status.load() < 0, fatal);
        if (fatal) {
            QCOMPARE(exit->exit.err, code);
            QTEST(exit->exit.errorText, "message");
            // The exit event carries the error code unchanged and a fixed icmpCode of -10 for
            // every fatal row.
            QCOMPARE(exit->exit.icmpCode, -10);
        }
    }

    // A 3000-character host name makes the exit text overflow; it must be cut to 1023 characters
    // while keeping its start.
    void longStopMessageIsCut()
    {
        Session t;
        const std::string host(3000, 'h');
        RVTErrorHandler(t.s, ERR_UNKNOWN_HOST, const_cast<char *>(host.c_str()));
        t.window.deliver();
        const CollectedEvent *exit = t.window.last(VeltExitEventType);
        QVERIFY(exit);
        QCOMPARE(exit->exit.errorText.size(), 1023);
        QVERIFY(exit->exit.errorText.startsWith("Unknown host: hhh"));
    }

    // code -2 is a plain reply, -1 a reply from the target, and positive values are ICMP codes;
    // targetState 1 or -1 adds open or closed to a protocol 0 target.
    void packetInfo_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("sameReplier");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("lookups"); // bit 0 AS, bit 1 network name
        QTest::addColumn<int>("asn");
        QTest::addColumn<QString>("netname");
        QTest::addColumn<int>("targetState");
        QTest::addColumn<QString>("text");
        // The code 3 row expects entry 4 of icmp_messages, read from the table itself so the row
        // follows that text.
        const QString port = QString::fromLatin1(icmp_messages[4]);
        QTest::newRow("unanswered") << -2 << false << false << 0 << 0 << 0 << "" << 0 << "";
        // The time comes from send 100 s 250000 µs and reply 100 s 251500 µs: 1500 µs, shown as
        // "1.5".
        QTest::newRow("new replier") << -2 << false << true << 0 << 0 << 0 << "" << 0 << " 10.0.0.1 1.5";
        // When the previous replier in the parameter equals this probe's replier, only "/" and the
        // time are logged, not the address.
        QTest::newRow("same replier") << -2 << true << true << 0 << 0 << 0 << "" << 0 << "/1.5";
        // Lookups 3 sets both bits; with AS 0 and no network name the tags become "[AS?]" and
        // "[Net?]".
        QTest::newRow("lookups unknown")
            << -2 << false << true << 0 << 3 << 0 << "" << 0 << " [AS?] [Net?] 10.0.0.1 1.5";
        QTest::newRow("lookups known") << -2 << false << true << 0 << 3 << 64500 << "TEST-NET" << 0
                                       << " [64500] [TEST-NET] 10.0.0.1 1.5";
        QTest::newRow("unreachable 3")
            << 3 << false << true << 1 << 0 << 0 << "" << 0 << QString(" [%1] 10.0.0.1 1.5").arg(port);
        // Codes 16 and 17 have no named message, so the tag falls back to the number.
        QTest::newRow("code 16") << 16 << false << true << 1 << 0 << 0 << "" << 0
                                 << " [icmp code 16] 10.0.0.1 1.5";
        QTest::newRow("code 17") << 17 << false << true << 1 << 0 << 0 << "" << 0
                                 << " [icmp code 17] 10.0.0.1 1.5";
        // Only protocol 0 rows append the port and an open or closed state; the protocol 1 row
        // appends the port only, and the protocol 2 row neither.
        QTest::newRow("tcp target open")
            << -1 << false << true << 0 << 0 << 0 << "" << 1 << " [target open] 10.0.0.1:80 1.5";
        QTest::newRow("tcp target closed")
            << -1 << false << true << 0 << 0 << 0 << "" << -1 << " [target closed] 10.0.0.1:80 1.5";
        QTest::newRow("udp target") << -1 << false << true << 1 << 0 << 0 << "" << 0
                                    << " [target] 10.0.0.1:80 1.5";
        QTest::newRow("icmp target") << -1 << false << true << 2 << 0 << 0 << "" << 0
                                     << " [target] 10.0.0.1 1.5";
    }
    void packetInfo()
    {
        QFETCH(int, code);
        QFETCH(bool, sameReplier);
        QFETCH(bool, answered);
        QFETCH(int, lookups);
        QFETCH(int, asn);
        QFETCH(QString, netname);
        Session t;
        QFETCH(int, protocol);
        t.s->protocol = protocol;
        t.s->dport = 80;
        QFETCH(int, targetState);
        t.s->target_state = targetState;
        // Bit 0 of lookups enables AS lookups and bit 1 network-name lookups.
        t.s->lookup_as = lookups & 1;
        t.s->lookup_netnames = (lookups & 2) != 0;
        trace_packet probe{};
        probe.code = code;
        probe.replier = address("10.0.0.1");
        probe.send_time = {100, 250000};
        // Without a reply_time the probe counts as unanswered, and the expected log is empty.
        if (answered)
            probe.reply_time = {100, 251500};
        // name must outlive the handler call, because info holds a pointer into its data; an empty
        // netname passes null instead.
        const QByteArray name = netname.toLatin1();
        _packetinfoevtparam info{uint32_t(asn), netname.isEmpty() ? nullptr : name.constData(),
                                 sameReplier ? probe.replier : address("0.0.0.0"), &probe};
        RVTEventHandler(t.s, EVT_PACKET_INFO, &info);
        t.window.deliver();
        QTEST(t.window.log(), "text");
    }
};

QTEST_GUILESS_MAIN(TestRVTCallbacks)
#include "tst_rvtcallbacks.moc"
