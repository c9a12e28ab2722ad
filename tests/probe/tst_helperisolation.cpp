// What a trace through the probe helper takes for its own: only frames
// that carry the identity of one of its probes, whatever else crosses its
// ports or its echo identifier. Someone else's connection from a reserved
// source port the helper cannot hold, someone else's echoes with the
// trace's identifier and sequences, traceroute messages with ID numbers
// the window could have chosen, a connection of a listener on the trace's
// port: none of it reaches the trace's texts, report, target state or
// flags. Every check fails closed, and the helper shrugs off empty
// messages.

#include "busyconnection.h"
#include "clienthelper.h"
#include "foreignframes.h"
#include "helperprocess.h"
#include "netnsnetwork.h"
#include "probechannel.h"
#include "proberequest.h"
#include "probewire.h"
#include "recordingrelay.h"
#include "remotetrace.h"
#include "routercapture.h"
#include "tcplistener.h"
#include "tracerun.h"
#include "wirebuffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The options that run the helper as the installed program's runs: as a
// plain user with raw network access alone.
std::vector<std::string> asPlainUser()
{
    struct passwd entry, *found = nullptr;
    char buffer[1024];
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (getpwnam_r("nobody", &entry, buffer, sizeof buffer, &found) == 0 && found) {
        uid = found->pw_uid;
        gid = found->pw_gid;
    }
    return {"--as-user", std::to_string(uid), std::to_string(gid)};
}

struct sockaddr_in endpoint(const QString &dotted, int port)
{
    struct sockaddr_in a {
    };
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, dotted.toLatin1().constData(), &a.sin_addr);
    return a;
}

uint16_t internetChecksum(const std::vector<unsigned char> &bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (bytes.size() % 2)
        sum += uint32_t(bytes.back()) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

// An ICMP message of `type` with its identifier (or ID number), sequence
// and payload, checksum filled in.
std::vector<unsigned char> icmpMessage(int type, uint16_t identifier, uint16_t sequence,
                                       const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> m(8);
    m[0] = uint8_t(type);
    m[4] = uint8_t(identifier >> 8);
    m[5] = uint8_t(identifier);
    m[6] = uint8_t(sequence >> 8);
    m[7] = uint8_t(sequence);
    m.insert(m.end(), payload.begin(), payload.end());
    const uint16_t sum = internetChecksum(m);
    m[2] = uint8_t(sum >> 8);
    m[3] = uint8_t(sum);
    return m;
}

// Someone else's program sending on a thread of its own, every few
// milliseconds, until the object goes.
class Sender
{
public:
    explicit Sender(std::function<void()> once) : m_once(std::move(once))
    {
        m_thread = std::thread([this]() {
            while (!m_stop) {
                m_once();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Sender()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::function<void()> m_once;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Traces through the helper, one per detail level, all started before the
// test lets someone else's traffic loose.
struct TracesAtEveryLevel {
    std::vector<std::unique_ptr<TraceRun>> runs;
    std::vector<std::unique_ptr<RemoteTrace>> remotes;

    TracesAtEveryLevel(const std::function<void(TraceRun &)> &setUp, const QString &target,
                       const std::vector<int> &levels = {0, 1, 2, 3, 4, 5, 6, 7})
    {
        for (const int verbosity : levels) {
            runs.push_back(std::make_unique<TraceRun>());
            TraceRun &run = *runs.back();
            setUp(run);
            run.s->verbosity = verbosity;
            run.s->quiet = 0;
            remotes.push_back(std::make_unique<RemoteTrace>());
            remotes.back()->start(run, target);
        }
    }
    bool allStarted() const
    {
        for (const auto &remote : remotes)
            if (!remote->relay.started && !remote->returned)
                return false;
        return true;
    }
    void finish()
    {
        for (auto &remote : remotes)
            remote->finish();
    }
    // Every trace ran, and none relayed a frame of anyone else.
    void verifyNothingForeign()
    {
        for (size_t i = 0; i < runs.size(); ++i) {
            const RecordingRelay &relay = remotes[i]->relay;
            QVERIFY2(relay.started && relay.endCode == 0, relay.endMessage.c_str());
            const QStringList foreign = foreignFrameLines(relay.texts, runs[i]->s);
            QVERIFY2(foreign.isEmpty(), qPrintable(QString("verbosity %1:\n").arg(runs[i]->s->verbosity) +
                                                   foreign.mid(0, 8).join('\n')));
        }
    }
};

// The descriptors a process has open.
int openDescriptors(pid_t pid)
{
    DIR *folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!folder)
        return -1;
    int count = 0;
    while (const struct dirent *entry = readdir(folder))
        count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

} // namespace

class TestHelperIsolation : public QObject
{
    Q_OBJECT

private slots:
    // Traces from a reserved port, which the helper (a plain user) may not
    // bind, start while the port is free; then root connects from that
    // port to the very port the traces probe, and its connection (or its
    // datagrams, refused by the target) runs beside them. Nothing of it
    // reaches any trace at any detail level, with SYN or adaptive flags.
    void reservedPortOfAnotherSocket_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("adaptive");
        QTest::newRow("tcp syn") << int(VeltProtocolTCP) << false;
        QTest::newRow("tcp adaptive") << int(VeltProtocolTCP) << true;
        QTest::newRow("multi-port adaptive") << int(VeltProtocolTCPMultiPort) << true;
        QTest::newRow("udp") << int(VeltProtocolUDP) << false;
    }
    void reservedPortOfAnotherSocket()
    {
        QFETCH(int, protocol);
        QFETCH(bool, adaptive);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        // The first hop never answers: the traces last while its probes
        // time out, and the other hops are probed meanwhile.
        QVERIFY(net.iptables(1, {"-A", "OUTPUT", "-p", "icmp", "--icmp-type", "time-exceeded", "-j", "DROP"}));
        HelperProcess helper(net, asPlainUser());
        QVERIFY(helper.pid > 0);
        const int reserved = 700, server = 5001;
        // UDP probes of TTL 2 (the target) go to this port.
        TraceRun udpTrace;
        udpTrace.useProtocol(VeltProtocolUDP);
        const int udpPort = udpTrace.s->dport + 2;

        TracesAtEveryLevel traces(
            [&](TraceRun &run) {
                run.useProtocol(protocol, server);
                run.s->adaptive = adaptive;
                run.s->sport = reserved;
                run.s->timeout_ms = 1500;
            },
            net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traces.allStarted(), 60000);

        std::unique_ptr<BusyConnection> connection;
        std::unique_ptr<Sender> datagrams;
        int udp = -1;
        if (protocol == VeltProtocolUDP) {
            // No one listens there: the target refuses each datagram with
            // an error that quotes it.
            udp = net.socketIn(net.clientNode(), AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const struct sockaddr_in from = endpoint(net.clientAddress(), reserved);
            const struct sockaddr_in to = endpoint(net.targetAddress(), udpPort);
            QVERIFY(bind(udp, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0);
            datagrams = std::make_unique<Sender>([udp, to]() {
                // As long as a probe, so that only its identity tells it apart.
                const char data[def_payload_len] = "someone";
                sendto(udp, data, sizeof data, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            });
        } else {
            connection = std::make_unique<BusyConnection>(net, SOCK_STREAM, server, reserved);
            QVERIFY(connection->isUp());
        }
        traces.finish();
        datagrams.reset();
        if (udp >= 0)
            close(udp);
        if (connection)
            QVERIFY(connection->exchanged() > 0);
        traces.verifyNothingForeign();
    }

    // Root pings the target and the first router with the identifier and
    // the sequences the traces' echo requests carry, read off the wire: the
    // target's echo replies (without the traces' cookie) and the router's
    // errors (quoting root's requests, checksum and all) are not taken for
    // the traces' own. The target never answers the traces themselves.
    void echoesOfOtherSockets()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-p", "icmp", "--icmp-type", "echo-request", "-m",
                                                "ttl", "--ttl-lt", "40", "-j", "DROP"}));
        RouterCapture wire(net);
        QVERIFY(wire.capture);
        HelperProcess helper(net);
        QVERIFY(helper.pid > 0);
        TracesAtEveryLevel traces(
            [](TraceRun &run) {
                run.useProtocol(VeltProtocolICMP);
                run.s->timeout_ms = 1500;
            },
            net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traces.allStarted(), 60000);

        // Identifier and sequence of every echo request seen so far.
        std::set<std::pair<uint16_t, uint16_t>> seen;
        const auto readWire = [&]() {
            for (const RouterCapture::Bytes &d : wire.datagrams()) {
                const size_t header = size_t(d[0] & 15) * 4;
                if (d[9] == IPPROTO_ICMP && d.size() >= header + 8 && d[header] == 8)
                    seen.emplace(uint16_t(d[header + 4] << 8 | d[header + 5]),
                                 uint16_t(d[header + 6] << 8 | d[header + 7]));
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT((readWire(), seen.size() >= 2 * traces.runs.size()), 30000);

        const int pinger = net.socketIn(net.clientNode(), AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        QVERIFY(pinger >= 0);
        const struct sockaddr_in to = endpoint(net.targetAddress(), 0);
        for (int round = 0; round < 3; ++round) {
            readWire();
            for (const auto &echo : seen) {
                for (const int ttl : {64, 1}) {
                    setsockopt(pinger, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
                    const auto request = icmpMessage(8, echo.first, echo.second, {'r', 'o', 'o', 't', 'p', 'i', 'n', 'g'});
                    QVERIFY(sendto(pinger, request.data(), request.size(), 0,
                                   reinterpret_cast<const sockaddr *>(&to), sizeof to) == ssize_t(request.size()));
                }
            }
            QTest::qWait(200);
        }
        traces.finish();
        close(pinger);
        traces.verifyNothingForeign();
        for (const auto &run : traces.runs) {
            QCOMPARE(run->s->path_end_known, 0);
            QCOMPARE(run->s->target_state, 0);
            int answered = 0;
            for (const trace_packet *p = run->s->probes; p; p = p->next_probe) {
                if (p->reply_time.tv_sec == 0)
                    continue;
                ++answered;
                QCOMPARE(TraceRun::text(p->replier), net.routerAddress(1));
                QCOMPARE(int(p->hop), 0);
            }
            QCOMPARE(run->s->replies, answered);
        }
    }

    // RFC 1393 traces take their ID numbers from the helper, not from the
    // window: traceroute messages with the ID numbers the window asked for
    // (root sends them from the target) are neither relayed nor counted.
    // An ID number a request really carries is left out, unless the
    // requests carry the window's numbers (they would if the window chose
    // them; the helper's random choice meets them once in 30,000 runs).
    void tracerouteMessagesOfOtherIds()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        // Requests go unanswered: the trace waits for them.
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-p", "icmp", "--icmp-type", "echo-request", "-j",
                                                "DROP"}));
        RouterCapture wire(net);
        QVERIFY(wire.capture);
        HelperProcess helper(net);
        const uint32_t asked = 0x4000;
        TracesAtEveryLevel traces(
            [asked](TraceRun &run) {
                run.useProtocol(VeltProtocolRFC1393);
                run.s->isn = asked;
                run.s->timeout_ms = 1500;
            },
            net.targetAddress(), {0, 7});
        QTRY_VERIFY_WITH_TIMEOUT(traces.allStarted(), 60000);

        // The ID numbers the requests carry in their option.
        std::set<uint16_t> carried;
        const auto readWire = [&]() {
            for (const RouterCapture::Bytes &d : wire.datagrams())
                if (d[9] == IPPROTO_ICMP && (d[0] & 15) >= 8 && d[20] == 82)
                    carried.insert(uint16_t(d[22] << 8 | d[23]));
        };
        QTRY_VERIFY_WITH_TIMEOUT((readWire(), !carried.empty()), 30000);
        const int sender = net.socketIn(net.targetNode(), AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        QVERIFY(sender >= 0);
        const struct sockaddr_in to = endpoint(net.clientAddress(), 0);
        for (int round = 0; round < 3; ++round) {
            readWire();
            const bool windowsNumbers = carried.count(uint16_t(asked)) && carried.count(uint16_t(asked + 1));
            for (uint16_t id = uint16_t(asked); id < uint16_t(asked + 64); ++id) {
                if (carried.count(id) && !windowsNumbers)
                    continue;
                // Outbound hop count 1, return hop count 0xFFFF, MTU 1500.
                const auto message = icmpMessage(30, id, 0, {0, 1, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0x05, 0xdc});
                QVERIFY(sendto(sender, message.data(), message.size(), 0, reinterpret_cast<const sockaddr *>(&to),
                               sizeof to) == ssize_t(message.size()));
            }
            QTest::qWait(200);
        }
        traces.finish();
        close(sender);
        traces.verifyNothingForeign();
        for (const auto &run : traces.runs) {
            QCOMPARE(run->s->replies, 0);
            for (const trace_packet *p = run->s->probes; p; p = p->next_probe)
                QCOMPARE(p->reply_time.tv_sec, time_t(0));
        }
    }

    // The target of an adaptive trace resets its SYN|ACK probes (an open
    // port drops the FIN probes): each reset names its probe by the
    // probe's own acknowledgement number, with no guessing.
    void adaptiveResetsMatchByIdentity()
    {
        NETNS_REQUIRED();
        NetworkTrace trace(2, VeltProtocolTCP);
        VERIFY_NETWORK_UP(trace.net);
        TcpListener open(trace.net, TraceRun::defaultPort);
        QVERIFY(open.fd >= 0);
        HelperProcess helper(trace.net);
        trace.s->adaptive = 1;
        trace.s->verbosity = 2;
        trace.s->quiet = 0;
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QVERIFY2(remote.relay.endCode == 0, remote.relay.endMessage.c_str());
        QVERIFY2(remote.relay.texts.find("ACK was way off") == std::string::npos, remote.relay.texts.c_str());
        QCOMPARE(trace.s->num_hops, trace.net.routers());
        int resets = 0;
        for (const trace_packet *p = trace.s->hops[trace.net.routers()].probes; p; p = p->next_in_hop) {
            if (p->reply_time.tv_sec == 0)
                continue;
            QCOMPARE(int(p->packet[template_tcp_offset + 13]), 0x12);
            QCOMPARE(TraceRun::text(p->replier), trace.net.targetAddress());
            QCOMPARE(p->code, -1);
            ++resets;
        }
        QVERIFY(resets >= 1);
        const QStringList foreign = foreignFrameLines(remote.relay.texts, trace.s);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join('\n')));
    }

    // The default trace (TCP from port 53) runs on a host whose DNS server
    // listens on 0.0.0.0:53; connections that server takes from the target
    // meanwhile, on the trace's very ports, and their resets, change
    // nothing of the trace: its texts, report, target state and flags.
    void listenerOnlyPort()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        TcpListener dns(net, net.clientNode(), 53);
        QVERIFY(dns.fd >= 0);
        // The target never answers the trace's probes.
        QVERIFY(net.iptables(net.targetNode(), {"-A", "INPUT", "-m", "ttl", "--ttl-lt", "40", "-j", "DROP"}));
        HelperProcess helper(net, asPlainUser());
        const int itsPort = 40777;
        TracesAtEveryLevel traces(
            [itsPort](TraceRun &run) {
                run.useProtocol(VeltProtocolTCP, itsPort);
                QCOMPARE(run.s->sport, 53);
                run.s->timeout_ms = 1500;
            },
            net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traces.allStarted(), 60000);

        // A client on the target connects from the port the traces probe,
        // sends a little and aborts (a reset with an acknowledgement).
        const QString server = net.clientAddress();
        std::atomic<int> connections{0};
        Sender client([&net, server, itsPort, &connections]() {
            const int fd = net.socketIn(net.targetNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            const struct sockaddr_in from = endpoint(QString(), itsPort), to = endpoint(server, 53);
            if (bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0 &&
                ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
                (void)!send(fd, "query", 5, MSG_NOSIGNAL);
                const struct linger abort = {1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                ++connections;
            }
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        // The server takes what comes, as servers do.
        std::atomic<bool> serving{true};
        std::thread accepting([&dns, &serving]() {
            while (serving) {
                struct pollfd p = {dns.fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    const int taken = accept(dns.fd, nullptr, nullptr);
                    if (taken >= 0)
                        close(taken);
                }
            }
        });
        traces.finish();
        serving = false;
        accepting.join();
        QVERIFY(connections > 0);
        traces.verifyNothingForeign();
        for (const auto &run : traces.runs) {
            QCOMPARE(run->s->target_state, 0);
            QCOMPARE(run->s->path_end_known, 0);
            for (int hop = 0; hop < hop_info_size; ++hop)
                QCOMPARE(int(run->s->hops[hop].flags), 0);
            for (const trace_packet *p = run->s->probes; p; p = p->next_probe)
                if (p->reply_time.tv_sec != 0)
                    QCOMPARE(TraceRun::text(p->replier), net.routerAddress(1));
        }
    }

    // What cannot be checked refuses the trace, saying why: the helper
    // here reads the host's socket tables from a folder of the test's, and
    // the default trace's port 53 is one it may not hold.
    void uncheckableSourceIsRefused_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        const QString port = "The trace was refused: source port 53 could not be checked: ";
        QTest::newRow("ipv4 table unreadable") << int(VeltProtocolTCP) << "tcp" << "missing"
                                               << port + "the table of TCP sockets could not be read";
        QTest::newRow("ipv6 table unreadable") << int(VeltProtocolTCP) << "tcp6" << "folder"
                                               << port + "the table of IPv6 TCP sockets could not be read";
        QTest::newRow("a line that does not parse")
            << int(VeltProtocolTCP) << "tcp6" << "unparsed"
            << port + "the table of IPv6 TCP sockets holds a line this program cannot read.";
        QTest::newRow("ping sockets unreadable")
            << int(VeltProtocolICMP) << "icmp" << "missing"
            << "The trace was refused: no echo identifier could be chosen: the table of ping sockets could not be "
               "read";
    }
    void uncheckableSourceIsRefused()
    {
        QFETCH(int, protocol);
        QFETCH(QString, broken);
        QFETCH(QString, how);
        QFETCH(QString, message);
        NETNS_REQUIRED();
        NetworkTrace trace(1, protocol);
        VERIFY_NETWORK_UP(trace.net);
        QTemporaryDir tables;
        // The helper, a plain user, reads them.
        QVERIFY(QFile::setPermissions(tables.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        const QString heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                "timeout inode\n";
        for (const QString table : {"tcp", "tcp6", "udp", "udp6", "icmp"}) {
            if (table == broken && how == "missing")
                continue;
            if (table == broken && how == "folder") {
                QVERIFY(QDir(tables.path()).mkdir(table));
                continue;
            }
            QFile file(tables.filePath(table));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(heading.toLatin1());
            if (table == broken && how == "unparsed")
                file.write("   0: 00000000000000000000000000000000:1F90 garbage\n");
        }
        // A plain user's helper, as installed: it may not hold port 53, so
        // the tables tell.
        std::vector<std::string> options = asPlainUser();
        options.insert(options.end(), {"--socket-tables", tables.path().toStdString()});
        HelperProcess helper(trace.net, options);
        RemoteTrace remote;
        remote.start(trace, trace.net.targetAddress());
        remote.finish();
        QVERIFY(!remote.relay.started);
        QVERIFY2(QString::fromStdString(remote.relay.endMessage).startsWith(message), remote.relay.endMessage.c_str());
    }

    // A user may lower the helper's limit of open files: whatever fails
    // then, a trace from a port in use is never accepted. The port is used
    // by an IPv4 connection of a dual-stack server, which only the IPv6
    // table lists.
    void fewDescriptorsNeverAcceptAPortInUse()
    {
#ifdef RUVANTA_UBSAN
        QSKIP("UBSan tests memory with a pipe when it checks a dynamic type; in a helper out of descriptors it "
              "cannot, and reports a fault that is none (the ThreadSanitizer build runs this test)");
#endif
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const int port = 40600;
        const int server = net.socketIn(net.clientNode(), AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in6 any {
        };
        any.sin6_family = AF_INET6;
        any.sin6_port = htons(port);
        QVERIFY(bind(server, reinterpret_cast<sockaddr *>(&any), sizeof any) == 0 && listen(server, 4) == 0);
        const int client = net.socketIn(net.targetNode(), AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const struct sockaddr_in to = endpoint(net.clientAddress(), port);
        QVERIFY(::connect(client, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0);
        const int accepted = accept(server, nullptr, nullptr);
        QVERIFY(accepted >= 0);

        HelperProcess helper(net);
        QVERIFY(helper.pid > 0);
        struct rlimit saved;
        QCOMPARE(prlimit(helper.pid, RLIMIT_NOFILE, nullptr, &saved), 0);
        const int open = openDescriptors(helper.pid);
        QVERIFY(open > 0);
        QStringList endings;
        for (int spare = 0; spare <= 12; ++spare) {
            struct rlimit low = saved;
            low.rlim_cur = rlim_t(open + spare);
            QCOMPARE(prlimit(helper.pid, RLIMIT_NOFILE, &low, nullptr), 0);
            TraceRun run;
            run.useProtocol(VeltProtocolTCP);
            run.s->sport = port;
            RemoteTrace remote;
            remote.start(run, net.targetAddress());
            remote.finish();
            QVERIFY2(!remote.relay.started && remote.relay.endCode != 0,
                     qPrintable(QString("%1 spare: %2").arg(spare).arg(remote.relay.endMessage.c_str())));
            endings << QString::fromStdString(remote.relay.endMessage);
        }
        qInfo("%s", qPrintable(endings.join('\n')));
        QVERIFY(endings.last().contains("is in use on this host"));
        QCOMPARE(prlimit(helper.pid, RLIMIT_NOFILE, &saved, nullptr), 0);
        close(accepted);
        close(client);
        close(server);
    }

    // An empty message on the channel, and one on a trace's socket before
    // its request, are dropped: the helper goes on and answers the request.
    void emptyMessagesAreDropped()
    {
        int channel = -1;
        const pid_t pid = startHelperProcess(&channel);
        QVERIFY(pid > 0);
        QVERIFY(probe_send(channel, std::string()));
        int pair[2];
        QVERIFY(probe_socket_pair(pair));
        QVERIFY(probe_send_with_descriptor(channel, std::string(1, ProbeOpenMessage), pair[1]));
        close(pair[1]);
        QVERIFY(probe_send(pair[0], std::string()));
        ProbeRequest request;
        request.target = "127.0.0.1";
        QVERIFY(probe_send(pair[0], probe_encode_request(request)));
        std::string answer;
        QCOMPARE(probe_receive(pair[0], &answer), 1);
        QCOMPARE(answer[0], char(ProbeRefusedMessage));
        WireReader r(answer.data() + 1, answer.size() - 1);
        QCOMPARE(r.getText(1024), std::string("the target 127.0.0.1 is a loopback address"));
        close(pair[0]);
        endHelperProcess(pid, channel);
    }
};

QTEST_GUILESS_MAIN(TestHelperIsolation)
#include "tst_helperisolation.moc"
