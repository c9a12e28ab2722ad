// Real traces through the probe helper: a helper process inside the
// client namespace serves this test's channel, as it serves a window's.
// Every method reaches the target, two traces run at once, a stop ends a
// trace at once, a helper that dies gives a clear error, and requests for
// targets or sources the helper must not use are refused. What a trace
// relays tells of its own replies only, never of another connection of the
// host.

#include "busyconnection.h"
#include "clienthelper.h"
#include "foreignframes.h"
#include "helperprocess.h"
#include "netnsnetwork.h"
#include "probechannel.h"
#include "probeclient.h"
#include "proberequest.h"
#include "probewire.h"
#include "recordingrelay.h"
#include "remotetrace.h"
#include "tcplistener.h"
#include "tracerun.h"
#include "wirebuffer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// A trace through the helper that lasts: the target drops everything, so
// its hop waits out a long time-out.
struct LastingTrace {
    NetnsNetwork net{2};
    HelperProcess helper{net};
    TraceRun run;
    RemoteTrace remote;

    // Returns once probing has begun.
    void start()
    {
        QVERIFY(helper.pid > 0);
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-j", "DROP"}));
        run.s->timeout_ms = probe_longest_timeout_ms;
        remote.start(run, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(remote.relay.started, 60000);
    }
};

// The threads of a process now, from /proc (0 when it is gone).
int threadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 0;
}

// One row per trace method, in a column "protocol".
void addMethodRows()
{
    QTest::addColumn<int>("protocol");
    for (const auto &method : TraceRun::methods())
        QTest::newRow(qPrintable(method.second)) << method.first;
}

} // namespace

class TestProbeHelper : public QObject
{
    Q_OBJECT

private slots:
    void everyMethodThroughTheHelper_data()
    {
        addMethodRows();
    }
    void everyMethodThroughTheHelper()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        NetworkTrace trace(3, protocol);
        VERIFY_NETWORK_UP(trace.net);
        HelperProcess helper(trace.net);
        QVERIFY(helper.pid > 0);
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QVERIFY2(remote.relay.errors.empty(), remote.relay.errors.c_str());
        QCOMPARE(remote.relay.ends.load(), 1);
        QCOMPARE(remote.relay.endCode, 0);
        QVERIFY(remote.relay.started);
        QCOMPARE(trace.s->path_end_known, 1);
        QCOMPARE(trace.s->num_hops, trace.net.routers());
        QCOMPARE(trace.repliers(trace.net.routers() + 1), trace.net.pathAddresses());
        QCOMPARE(TraceRun::text(trace.s->target_addr), trace.net.targetAddress());
        QCOMPARE(TraceRun::text(trace.s->local_addr), trace.net.clientAddress());
        QVERIFY(trace.s->device && *trace.s->device);
    }

    // Two windows trace at once through the one helper.
    void twoTracesAtOnce()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(2);
        VERIFY_NETWORK_UP(net);
        HelperProcess helper(net);
        TraceRun first, second;
        first.useProtocol(VeltProtocolICMP);
        second.useProtocol(VeltProtocolUDP);
        RemoteTrace a, b;
        a.start(first, net.targetAddress());
        b.start(second, net.targetAddress());
        a.finish();
        b.finish();
        for (TraceRun *run : {&first, &second})
            QCOMPARE(run->repliers(net.routers() + 1), net.pathAddresses());
        QCOMPARE(a.relay.endCode, 0);
        QCOMPARE(b.relay.endCode, 0);
    }

    // A stop wakes the window's wait at once and reports no end; the
    // helper goes on serving.
    void stopEndsTheTraceAtOnce()
    {
        NETNS_REQUIRED();
        LastingTrace lasting;
        VERIFY_NETWORK_UP(lasting.net);
        lasting.start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!lasting.remote.returned);
        QElapsedTimer stopping;
        stopping.start();
        VeltSessionStop(lasting.run.s);
        QTRY_VERIFY_WITH_TIMEOUT(lasting.remote.returned, 10000);
        lasting.remote.finish();
        qInfo("stopped after %lld ms", stopping.elapsed());
        QCOMPARE(lasting.remote.relay.ends.load(), 0);

        TraceRun again;
        RemoteTrace next;
        next.start(again, lasting.net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(next.relay.started, 60000);
        VeltSessionStop(again.s);
    }

    // A helper killed mid-trace: the trace ends with a clear error, and so
    // does the next one, at once.
    void helperKilledMidTrace()
    {
        NETNS_REQUIRED();
        LastingTrace lasting;
        VERIFY_NETWORK_UP(lasting.net);
        lasting.start();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(kill(lasting.helper.pid, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(lasting.remote.returned, 30000);
        lasting.remote.finish();
        QCOMPARE(lasting.remote.relay.ends.load(), 1);
        QCOMPARE(lasting.remote.relay.endCode, int(ERR_RAW_SOCKET));
        QCOMPARE(lasting.remote.relay.endMessage, std::string(kProbeHelperGoneMessage));
        QVERIFY(lasting.remote.relay.errors.find(kProbeHelperGoneMessage) != std::string::npos);

        TraceRun next;
        RemoteTrace after;
        after.start(next, lasting.net.targetAddress());
        after.finish();
        QCOMPARE(after.relay.endCode, int(ERR_RAW_SOCKET));
        QCOMPARE(after.relay.endMessage, std::string(kProbeHelperGoneMessage));
    }

    void refusedTargetsAndSources_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("reason");
        QTest::newRow("loopback") << "127.0.0.1" << "" << "loopback";
        QTest::newRow("multicast") << "224.0.0.1" << "" << "multicast";
        QTest::newRow("broadcast") << "255.255.255.255" << "" << "broadcast";
        QTest::newRow("this network") << "0.0.0.1" << "" << "0.0.0.0/8";
        QTest::newRow("this host") << "client"
                                   << ""
                                   << "is an address of this host";
        QTest::newRow("this host, interface down") << "down"
                                                   << ""
                                                   << "is an address of this host";
        // An address of the target's, not of the helper's host.
        QTest::newRow("foreign source") << "" << "target" << "does not belong";
        QTest::newRow("loopback source") << "" << "127.0.0.1" << "does not belong";
    }
    void refusedTargetsAndSources()
    {
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QString, reason);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        HelperProcess helper(net);
        if (target == "client")
            target = net.clientAddress();
        if (target == "down") {
            target = "10.99.0.1";
            QVERIFY(net.exec(net.clientNode(),
                             {"ip", "link", "add", "spare", "type", "veth", "peer", "name", "spare2"}));
            QVERIFY(net.exec(net.clientNode(), {"ip", "address", "add", target + "/24", "dev", "spare"}));
        }
        TraceRun run;
        const std::string sourceText = (source == "target" ? net.targetAddress() : source).toStdString();
        if (!sourceText.empty())
            VeltSetupDevice(run.s, sourceText.c_str());
        RemoteTrace remote;
        remote.start(run, target.isEmpty() ? net.targetAddress() : target);
        remote.finish();
        QCOMPARE(remote.relay.ends.load(), 1);
        QCOMPARE(remote.relay.endCode, int(ERR_RAW_SOCKET));
        QVERIFY2(remote.relay.endMessage.find(kProbeRefusedMessage) == 0, remote.relay.endMessage.c_str());
        QVERIFY2(QString::fromStdString(remote.relay.endMessage).contains(reason), remote.relay.endMessage.c_str());
        QVERIFY(!remote.relay.started);
    }

    // The helper's capture is filtered in the kernel: of everything on the
    // client's link (its own probes going out among it) it reads only the
    // replies to the trace. Run in-process here, to count what the engine
    // reads (event 45, one per captured frame).
    void captureReadsOnlyTheReplies_data()
    {
        addMethodRows();
    }
    void captureReadsOnlyTheReplies()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        NetnsNetwork net(2);
        VERIFY_NETWORK_UP(net);
        for (const bool filtered : {false, true}) {
            TraceRun trace;
            trace.useProtocol(protocol);
            trace.s->verbosity = 5;
            trace.s->reply_filter = filtered;
            QVERIFY(trace.run(net, net.targetAddress()));
            VERIFY_WHOLE_PATH(trace, net);
            const int read = trace.recorder.count(EVT_CAPTURE_DATA);
            int answered = 0;
            for (const trace_packet *p = trace.s->probes; p; p = p->next_probe)
                answered += p->reply_time.tv_sec != 0;
            if (filtered)
                QVERIFY2(read <= answered + trace.recorder.count(EVT_DUPLICATE) + trace.recorder.count(EVT_NOT_MEANT_FOR_US),
                         qPrintable(QString::number(read)));
            else
                QVERIFY2(read >= trace.s->probes_sent + answered, qPrintable(QString::number(read)));
        }
    }

    // Another connection of the host with the target, busy exchanging data,
    // part of it refused on the way by ICMP errors that quote it: traces
    // through the helper aimed at it (its server's port as destination) at
    // every detail level relay nothing of it, and a trace from its own port
    // is refused.
    void otherConnectionsStayHidden_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("connection");
        QTest::newRow("tcp") << int(VeltProtocolTCP) << int(SOCK_STREAM);
        QTest::newRow("multi-port") << int(VeltProtocolTCPMultiPort) << int(SOCK_STREAM);
        QTest::newRow("udp") << int(VeltProtocolUDP) << int(SOCK_DGRAM);
        QTest::newRow("icmp") << int(VeltProtocolICMP) << int(SOCK_STREAM);
    }
    void otherConnectionsStayHidden()
    {
        QFETCH(int, protocol);
        QFETCH(int, connection);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        BusyConnection other(net, connection, 5001);
        QVERIFY(other.isUp());
        const QString itsPort = QString::number(other.localPort());
        QVERIFY(net.iptables(1, {"-A",
                                 "FORWARD",
                                 "-s",
                                 net.clientAddress(),
                                 "-p",
                                 connection == SOCK_STREAM ? "tcp" : "udp",
                                 "--sport",
                                 itsPort,
                                 "-m",
                                 "statistic",
                                 "--mode",
                                 "nth",
                                 "--every",
                                 "5",
                                 "--packet",
                                 "0",
                                 "-j",
                                 "REJECT",
                                 "--reject-with",
                                 "icmp-host-unreachable"}));
        HelperProcess helper(net);
        QVERIFY(helper.pid > 0);
        const uint64_t before = other.exchanged();

        for (int verbosity = 0; verbosity <= 7; ++verbosity) {
            TraceRun run;
            run.useProtocol(protocol, other.remotePort());
            run.s->verbosity = verbosity;
            run.s->quiet = 0;
            RemoteTrace remote;
            remote.start(run, net.targetAddress());
            remote.finish();
            const QStringList foreign = foreignFrameLines(remote.relay.texts, run.s);
            QVERIFY2(foreign.isEmpty(),
                     qPrintable(QString("verbosity %1:\n").arg(verbosity) + foreign.mid(0, 8).join('\n')));
            QVERIFY2(remote.relay.endCode == 0, remote.relay.endMessage.c_str());
            QCOMPARE(run.repliers(2), net.pathAddresses());
        }

        // It was busy all along.
        QVERIFY(other.exchanged() > before);

        // An echo trace has no port to take.
        if (protocol == VeltProtocolICMP)
            return;
        TraceRun fromItsPort;
        fromItsPort.useProtocol(protocol, other.remotePort());
        fromItsPort.s->sport = other.localPort();
        fromItsPort.s->verbosity = 3;
        RemoteTrace remote;
        remote.start(fromItsPort, net.targetAddress());
        remote.finish();
        const QStringList foreign = foreignFrameLines(remote.relay.texts, fromItsPort.s);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.mid(0, 8).join('\n')));
        QCOMPARE(QString::fromStdString(remote.relay.endMessage),
                 QString("The trace was refused: source port %1 is in use on this host. Choose another source "
                         "port or Random.")
                     .arg(itsPort));
        QVERIFY(!remote.relay.started);
    }

    // A trace holds its source port while it runs: nothing else of the
    // host can take it; it is free again once the trace ended.
    void sourcePortHeldWhileTracing()
    {
        NETNS_REQUIRED();
        LastingTrace lasting;
        VERIFY_NETWORK_UP(lasting.net);
        const int port = 40123;
        lasting.run.s->sport = port;
        lasting.start();
        if (QTest::currentTestFailed())
            return;
        NetnsNetwork &net = lasting.net;
        const auto bindable = [&net, port]() {
            const int fd = net.socketIn(net.clientNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in a {
            };
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            close(fd);
            return bound;
        };
        QVERIFY(!bindable());
        VeltSessionStop(lasting.run.s);
        QTRY_VERIFY_WITH_TIMEOUT(lasting.remote.returned, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(bindable(), 30000);
    }

    // A random source port that another socket uses is drawn again; the
    // window learns the port the trace used.
    void randomSourcePortSkipsPortsInUse()
    {
        NETNS_REQUIRED();
        NetworkTrace trace(1, VeltProtocolTCP);
        VERIFY_NETWORK_UP(trace.net);
        // A connection from the port: a listener alone would not make it busy.
        const int busy = 40124;
        TcpListener listener(trace.net, 9);
        QVERIFY(listener.fd >= 0);
        const int connection = trace.net.socketIn(trace.net.clientNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in from {
        }, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_port = htons(busy);
        to.sin_port = htons(9);
        inet_pton(AF_INET, trace.net.targetAddress().toLatin1().constData(), &to.sin_addr);
        QVERIFY(bind(connection, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0 &&
                ::connect(connection, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0);
        HelperProcess helper(trace.net);
        trace.s->random_sport = 1;
        trace.s->sport = busy;
        trace.s->verbosity = 1;
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QVERIFY2(remote.relay.endCode == 0, remote.relay.endMessage.c_str());
        QVERIFY(trace.s->sport != busy);
        QVERIFY(trace.s->sport >= probe_random_port_lowest &&
                trace.s->sport < probe_random_port_lowest + probe_random_port_count);
        const std::string endpoint = ":" + std::to_string(trace.s->sport) + " (pseudo-random)";
        QVERIFY2(remote.relay.texts.find(endpoint) != std::string::npos, remote.relay.texts.c_str());
        QCOMPARE(trace.repliers(2), trace.net.pathAddresses());
        close(connection);
    }

    // A window that hands over socket after socket and sends no request on
    // them gets no thread for each: the helper counts traces before it
    // starts a thread, refuses those beyond its limit at once, and closes a
    // socket that sends no request after a few seconds. It goes on serving.
    void idleSocketsTakeNoThreads()
    {
        int channel = -1;
        const pid_t pid = startHelperProcess(&channel);
        QVERIFY(pid > 0);
        const int handed = 4 * probe_most_traces;
        std::vector<int> ends;
        for (int i = 0; i < handed; ++i) {
            int pair[2];
            QVERIFY(probe_socket_pair(pair));
            QVERIFY(probe_send_with_descriptor(channel, std::string(1, ProbeOpenMessage), pair[1]));
            close(pair[1]);
            ends.push_back(pair[0]);
        }
        // Every socket is answered: refused at once, or closed once its
        // request is overdue. Meanwhile the helper's threads stay few.
        int refused = 0, closed = 0, mostThreads = 0;
        for (int fd : ends) {
            std::string message;
            int got = 0;
            for (int waited = 0; got == 0 && waited < 600; ++waited) {
                mostThreads = std::max(mostThreads, threadsOf(pid));
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 100) > 0)
                    got = probe_receive(fd, &message) == 1 ? 1 : -1;
            }
            QVERIFY2(got != 0,
                     qPrintable(QString("a handed-over socket left waiting; the helper has %1 threads")
                                    .arg(mostThreads)));
            if (got < 0) {
                ++closed;
            } else {
                QCOMPARE(message[0], char(ProbeRefusedMessage));
                WireReader r(message.data() + 1, message.size() - 1);
                QCOMPARE(r.getText(1024), std::string("too many traces at once"));
                ++refused;
            }
            close(fd);
        }
        qInfo("%d refused, %d closed unused, at most %d threads", refused, closed, mostThreads);
        QVERIFY(refused > 0);
        QVERIFY(closed > 0);
        // A running trace has two threads (its socket's and the engine's).
        QVERIFY2(mostThreads <= 2 * probe_most_traces + 1, qPrintable(QString::number(mostThreads)));

        // Still serving: a request is answered.
        int pair[2];
        QVERIFY(probe_socket_pair(pair));
        QVERIFY(probe_send_with_descriptor(channel, std::string(1, ProbeOpenMessage), pair[1]));
        close(pair[1]);
        ProbeRequest request;
        request.target = "127.0.0.1";
        QVERIFY(probe_send(pair[0], probe_encode_request(request)));
        std::string answer;
        QCOMPARE(probe_receive(pair[0], &answer), 1);
        QCOMPARE(answer[0], char(ProbeRefusedMessage));
        close(pair[0]);
        endHelperProcess(pid, channel);
    }

    // The client's own address is a source of this host: accepted.
    void ownSourceIsAccepted()
    {
        NETNS_REQUIRED();
        NetworkTrace trace(1, VeltProtocolICMP);
        VERIFY_NETWORK_UP(trace.net);
        HelperProcess helper(trace.net);
        const std::string source = trace.net.clientAddress().toStdString();
        VeltSetupDevice(trace.s, source.c_str());
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QCOMPARE(remote.relay.endCode, 0);
        QCOMPARE(trace.repliers(2), trace.net.pathAddresses());
    }
};

QTEST_GUILESS_MAIN(TestProbeHelper)
#include "tst_probehelper.moc"
