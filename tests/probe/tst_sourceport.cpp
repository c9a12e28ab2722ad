// The source port of a trace in the probe helper, with real sockets in a
// namespace network of the test's own: which uses of a port count as in
// use on the trace's address, that the helper's hold on a port keeps
// others off it while changing nothing for what arrives on the wire, that
// every claim checks the port again, and that a check that cannot be made
// refuses the port.

#include "netnsnetwork.h"
#include "sockettables.h"
#include "sourceport.h"
#include "tracerun.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int port = 40555;

uint32_t address(const QString &dotted)
{
    struct in_addr a {
    };
    inet_pton(AF_INET, dotted.toLatin1().constData(), &a);
    return a.s_addr;
}

// A socket of `type` in a node, closed with the object.
struct Socket {
    int fd = -1;
    Socket(NetnsNetwork &net, int node, int family, int type)
        : fd(net.socketIn(node, family, type | SOCK_CLOEXEC, 0))
    {
    }
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
    bool bindTo(const QString &dotted, int at)
    {
        const struct sockaddr_in a = endpoint(dotted, at);
        return bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    }
    bool connectTo(const QString &dotted, int at)
    {
        const struct sockaddr_in a = endpoint(dotted, at);
        return connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    }
    static struct sockaddr_in endpoint(const QString &dotted, int at)
    {
        struct sockaddr_in a {
        };
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(at));
        a.sin_addr.s_addr = address(dotted);
        return a;
    }
};

// How another socket of the client uses the port.
enum Use {
    TcpListening,
    TcpListeningOnAll,
    TcpListeningIpv6All,
    TcpAcceptedIpv6All, // an IPv4 connection a dual-stack listener accepted: listed only as IPv6
    TcpConnected,
    UdpBound,
    UdpBoundOnAll
};

const char *useText(ProbePortUse use)
{
    return use == ProbePortUse::Free ? "free" : use == ProbePortUse::ListenersOnly ? "listeners only" : "in use";
}

// The socket tables read from a folder of the test's own while it lives.
struct FakeTables {
    QTemporaryDir folder;
    FakeTables() { probe_use_socket_tables(folder.path().toStdString() + "/"); }
    ~FakeTables() { probe_use_socket_tables("/proc/thread-self/net/"); }
    // `lines` after the heading; a table not written is missing.
    void write(const QString &table, const QStringList &lines, bool lastLineEnds = true)
    {
        QFile file(folder.filePath(table));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                       "timeout inode\n" +
                       lines.join('\n');
        if (!lines.isEmpty() && lastLineEnds)
            text += '\n';
        file.write(text.toLatin1());
    }
};

} // namespace

Q_DECLARE_METATYPE(Use)
Q_DECLARE_METATYPE(ProbePortUse)
class TestSourcePort : public QObject
{
    Q_OBJECT

private slots:
    void inUse_data()
    {
        QTest::addColumn<Use>("use");
        QTest::addColumn<QString>("on"); // "client", "all" or an address
        QTest::addColumn<int>("protocol");
        QTest::addColumn<ProbePortUse>("expected");
        const int tcp = IPPROTO_TCP, udp = IPPROTO_UDP;
        const ProbePortUse free = ProbePortUse::Free, listeners = ProbePortUse::ListenersOnly,
                           used = ProbePortUse::InUse;
        QTest::newRow("tcp listener on the address") << TcpListening << "client" << tcp << listeners;
        QTest::newRow("tcp listener on every address") << TcpListeningOnAll << "all" << tcp << listeners;
        QTest::newRow("tcp listener on every ipv6 address") << TcpListeningIpv6All << "all" << tcp << listeners;
        QTest::newRow("tcp connection a dual-stack listener accepted") << TcpAcceptedIpv6All << "all" << tcp
                                                                       << used;
        QTest::newRow("tcp connection from the address") << TcpConnected << "client" << tcp << used;
        QTest::newRow("tcp listener on a resolver stub's address") << TcpListening << "127.0.0.53" << tcp << free;
        QTest::newRow("tcp listener, udp trace") << TcpListeningOnAll << "all" << udp << free;
        QTest::newRow("udp socket on the address") << UdpBound << "client" << udp << used;
        QTest::newRow("udp socket on every address") << UdpBoundOnAll << "all" << udp << used;
        QTest::newRow("udp socket on a resolver stub's address") << UdpBound << "127.0.0.53" << udp << free;
        QTest::newRow("udp socket, tcp trace") << UdpBoundOnAll << "all" << tcp << free;
    }
    // A port is claimed when it is free, and a TCP port that only listening
    // sockets use (their segments are told apart by the probes' numbers);
    // anything else on it refuses the trace and says what to do.
    void inUse()
    {
        QFETCH(Use, use);
        QFETCH(QString, on);
        QFETCH(int, protocol);
        QFETCH(ProbePortUse, expected);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const QString bound = on == "client" ? net.clientAddress() : on == "all" ? "0.0.0.0" : on;
        const bool tcp = use != UdpBound && use != UdpBoundOnAll;
        const bool ipv6 = use == TcpListeningIpv6All || use == TcpAcceptedIpv6All;
        Socket listener(net, net.targetNode(), AF_INET, SOCK_STREAM);
        if (use == TcpConnected)
            QVERIFY(listener.bindTo(net.targetAddress(), 80) && listen(listener.fd, 1) == 0);
        Socket other(net, net.clientNode(), ipv6 ? AF_INET6 : AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM);
        if (ipv6) {
            struct sockaddr_in6 a {
            };
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            QVERIFY(bind(other.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        } else {
            QVERIFY(other.bindTo(bound, port));
        }
        if (use == TcpConnected)
            QVERIFY(other.connectTo(net.targetAddress(), 80));
        else if (tcp)
            QVERIFY(listen(other.fd, 1) == 0);
        // The target connects to the dual-stack listener over IPv4; the
        // listener takes it, and then closes, leaving the connection alone.
        Socket peer(net, net.targetNode(), AF_INET, SOCK_STREAM);
        Socket accepted(net, net.clientNode(), AF_INET, SOCK_STREAM);
        if (use == TcpAcceptedIpv6All) {
            QVERIFY(peer.connectTo(net.clientAddress(), port));
            close(accepted.fd);
            accepted.fd = accept(other.fd, nullptr, nullptr);
            QVERIFY(accepted.fd >= 0);
            close(other.fd);
            other.fd = -1;
        }

        ProbePortUse found = ProbePortUse(-1);
        std::string why, refusal;
        ProbeSourcePort::Claim claimed = ProbeSourcePort::Unsure;
        net.runIn(net.clientNode(), [&]() {
            QVERIFY2(probe_port_use(protocol, address(net.clientAddress()), port, &found, &why), why.c_str());
            ProbeSourcePort hold;
            claimed = hold.claim(protocol, address(net.clientAddress()), port, &refusal);
        });
        QVERIFY2(found == expected, useText(found));
        if (expected == ProbePortUse::InUse) {
            QCOMPARE(claimed, ProbeSourcePort::InUse);
            QCOMPARE(QString::fromStdString(refusal),
                     QString("source port %1 is in use on this host. Choose another source port or Random")
                         .arg(port));
        } else {
            QVERIFY2(claimed == ProbeSourcePort::Claimed, refusal.c_str());
        }
    }

    // Each claim checks the port again, also one that a trace of the
    // helper already uses without holding it (a TCP port of listeners):
    // a connection the listener accepted meanwhile refuses the next trace.
    void everyClaimChecksAgain()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const uint32_t client = address(net.clientAddress());
        Socket listening(net, net.clientNode(), AF_INET, SOCK_STREAM);
        QVERIFY(listening.bindTo("0.0.0.0", port) && listen(listening.fd, 4) == 0);
        ProbeSourcePort first, second;
        ProbeSourcePort::Claim claimed = ProbeSourcePort::Unsure, again = ProbeSourcePort::Unsure;
        std::string refusal;
        net.runIn(net.clientNode(), [&]() { claimed = first.claim(IPPROTO_TCP, client, port, &refusal); });
        QVERIFY2(claimed == ProbeSourcePort::Claimed, refusal.c_str());

        Socket peer(net, net.targetNode(), AF_INET, SOCK_STREAM);
        QVERIFY(peer.connectTo(net.clientAddress(), port));
        const int accepted = accept(listening.fd, nullptr, nullptr);
        QVERIFY(accepted >= 0);
        net.runIn(net.clientNode(), [&]() { again = second.claim(IPPROTO_TCP, client, port, &refusal); });
        close(accepted);
        QCOMPARE(again, ProbeSourcePort::InUse);
    }

    // Where the helper cannot hold the port (here a listener has it), the
    // tables tell how it is used, and a check that cannot be made refuses
    // the port: a table that cannot be read (the IPv4 one, or the IPv6 one
    // on a host that has IPv6), one cut short or with a line that does not
    // parse. Whole tables decide as they say.
    void uncheckablePortIsRefused_data()
    {
        QTest::addColumn<QString>("broken"); // which table
        QTest::addColumn<QString>("how");    // "missing", "folder", "unparsed", "cut", "" (whole)
        QTest::addColumn<QString>("reason"); // "": claimed; "in use"
        QTest::newRow("whole tables: a listener") << "tcp" << "" << "";
        QTest::newRow("whole tables: a listener and a connection") << "tcp" << "connected" << "in use";
        QTest::newRow("ipv4 table missing") << "tcp" << "missing" << "the table of TCP sockets could not be read";
        QTest::newRow("ipv6 table missing") << "tcp6" << "missing"
                                            << "the table of IPv6 TCP sockets could not be read";
        QTest::newRow("ipv6 table unreadable") << "tcp6" << "folder"
                                               << "the table of IPv6 TCP sockets could not be read";
        QTest::newRow("a line that does not parse") << "tcp" << "unparsed"
                                                    << "the table of TCP sockets holds a line this program cannot read";
        QTest::newRow("a table cut short") << "tcp6" << "cut" << "the table of IPv6 TCP sockets is not in the form";
        QTest::newRow("udp: ipv6 table unreadable") << "udp6" << "folder"
                                                    << "the table of IPv6 UDP sockets could not be read";
    }
    void uncheckablePortIsRefused()
    {
        QFETCH(QString, broken);
        QFETCH(QString, how);
        QFETCH(QString, reason);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const bool udp = broken.startsWith("udp");
        // The socket that keeps the hold off the port.
        Socket other(net, net.clientNode(), AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM);
        QVERIFY(other.bindTo("0.0.0.0", port));
        QVERIFY(udp || listen(other.fd, 1) == 0);
        FakeTables tables;
        const QString hexPort = QString("%1").arg(port, 4, 16, QChar('0')).toUpper();
        const auto line = [](const QString &local, const QString &state) {
            return "   0: " + local + " " + QString(local.indexOf(':'), '0') + ":0000 " + state +
                   " 00000000:00000000 00:00000000 00000000     0        0 4711 1 0000000000000000 100 0 0 10 0";
        };
        for (const QString table : {"tcp", "tcp6", "udp", "udp6"}) {
            const bool ipv6 = table.endsWith('6');
            // A socket of another port on loopback, and on IPv4 the one on the port.
            QStringList lines{line(ipv6 ? "0000000000000000FFFF00000100007F:0035" : "0100007F:0035", "0A")};
            if (!ipv6)
                lines << line("00000000:" + hexPort, table == "tcp" ? "0A" : "07");
            if (table == "tcp" && how == "connected")
                lines << line("00000000:" + hexPort, "01");
            if (table != broken || how.isEmpty() || how == "connected") {
                tables.write(table, lines);
                continue;
            }
            if (how == "folder")
                QVERIFY(QDir(tables.folder.path()).mkdir(table));
            else if (how == "unparsed")
                tables.write(table, lines << "   1: 0100007F:zz35 00000000:0000 0A");
            else if (how == "cut")
                tables.write(table, lines, false);
        }
        ProbeSourcePort hold;
        ProbeSourcePort::Claim claimed = ProbeSourcePort::Claimed;
        std::string refusal;
        net.runIn(net.clientNode(), [&]() {
            claimed = hold.claim(udp ? IPPROTO_UDP : IPPROTO_TCP, address(net.clientAddress()), port, &refusal);
        });
        if (reason.isEmpty()) {
            QVERIFY2(claimed == ProbeSourcePort::Claimed, refusal.c_str());
        } else if (reason == "in use") {
            QCOMPARE(claimed, ProbeSourcePort::InUse);
        } else {
            QCOMPARE(claimed, ProbeSourcePort::Unsure);
            const QString expected = QString("source port %1 could not be checked: %2").arg(port).arg(reason);
            QVERIFY2(QString::fromStdString(refusal).startsWith(expected), refusal.c_str());
        }
    }

    // A hold that cannot be made (no descriptor left: the user may lower
    // the helper's limit) refuses the port rather than trusting the tables.
    void holdThatCannotBeMadeIsRefused()
    {
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        for (const int protocol : {IPPROTO_TCP, IPPROTO_UDP}) {
            ProbeSourcePort hold;
            ProbeSourcePort::Claim claimed = ProbeSourcePort::Claimed;
            std::string refusal;
            net.runIn(net.clientNode(), [&]() {
                struct rlimit saved;
                getrlimit(RLIMIT_NOFILE, &saved);
                // The lowest free descriptor is the limit: no new one opens.
                const int lowest = fcntl(0, F_DUPFD_CLOEXEC, 0);
                close(lowest);
                struct rlimit low = saved;
                low.rlim_cur = rlim_t(lowest);
                setrlimit(RLIMIT_NOFILE, &low);
                claimed = hold.claim(protocol, address(net.clientAddress()), port, &refusal);
                setrlimit(RLIMIT_NOFILE, &saved);
            });
            QCOMPARE(claimed, ProbeSourcePort::Unsure);
            QCOMPARE(QString::fromStdString(refusal),
                     QString("source port %1 could not be held (Too many open files)").arg(port));
        }
    }

    // While a trace holds its port nobody else can bind it, on its address
    // or on every address; what arrives for the port is answered as if
    // nothing held it (a TCP connection is reset, a UDP datagram refused);
    // two traces of the helper share it; once both end it is free.
    void holdKeepsOthersOff_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::newRow("tcp") << int(IPPROTO_TCP);
        QTest::newRow("udp") << int(IPPROTO_UDP);
    }
    void holdKeepsOthersOff()
    {
        QFETCH(int, protocol);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const int type = protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
        const uint32_t client = address(net.clientAddress());
        ProbeSourcePort first, second;
        std::string refusal;
        ProbeSourcePort::Claim claimed = ProbeSourcePort::Unsure, shared = ProbeSourcePort::Unsure;
        net.runIn(net.clientNode(), [&]() {
            claimed = first.claim(protocol, client, port, &refusal);
            shared = second.claim(protocol, client, port, &refusal);
        });
        QCOMPARE(claimed, ProbeSourcePort::Claimed);
        QCOMPARE(shared, ProbeSourcePort::Claimed);
        for (const QString &on : {net.clientAddress(), QString("0.0.0.0")}) {
            Socket other(net, net.clientNode(), AF_INET, type);
            QVERIFY(!other.bindTo(on, port));
            QCOMPARE(errno, EADDRINUSE);
        }

        // From the target, as if nothing held the port.
        Socket peer(net, net.targetNode(), AF_INET, type);
        if (protocol == IPPROTO_TCP) {
            QVERIFY(!peer.connectTo(net.clientAddress(), port));
            QCOMPARE(errno, ECONNREFUSED);
        } else {
            QVERIFY(peer.connectTo(net.clientAddress(), port));
            QCOMPARE(send(peer.fd, "x", 1, 0), ssize_t(1));
            struct pollfd p = {peer.fd, POLLIN, 0};
            QVERIFY(poll(&p, 1, 30000) == 1);
            char byte;
            QCOMPARE(recv(peer.fd, &byte, 1, 0), ssize_t(-1));
            QCOMPARE(errno, ECONNREFUSED);
        }

        first.release();
        {
            Socket other(net, net.clientNode(), AF_INET, type);
            QVERIFY(!other.bindTo(net.clientAddress(), port));
        }
        second.release();
        Socket other(net, net.clientNode(), AF_INET, type);
        QVERIFY(other.bindTo(net.clientAddress(), port));
    }
};

QTEST_GUILESS_MAIN(TestSourcePort)
#include "tst_sourceport.moc"
