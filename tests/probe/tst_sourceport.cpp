// The source port of a trace in the probe helper, with real sockets in a
// namespace network of the test's own: which uses of a port count as in
// use on the trace's address, and that the helper's hold on a port keeps
// others off it while changing nothing for what arrives on the wire.

#include "netnsnetwork.h"
#include "sourceport.h"
#include "tracerun.h"

#include <QTest>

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
enum Use { TcpListening, TcpListeningOnAll, TcpListeningIpv6All, TcpConnected, UdpBound, UdpBoundOnAll };

} // namespace

Q_DECLARE_METATYPE(Use)

class TestSourcePort : public QObject
{
    Q_OBJECT

private slots:
    void inUse_data()
    {
        QTest::addColumn<Use>("use");
        QTest::addColumn<QString>("on"); // "client", "all" or an address
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("inUse");
        const int tcp = IPPROTO_TCP, udp = IPPROTO_UDP;
        QTest::newRow("tcp listener on the address") << TcpListening << "client" << tcp << true;
        QTest::newRow("tcp listener on every address") << TcpListeningOnAll << "all" << tcp << true;
        QTest::newRow("tcp listener on every ipv6 address") << TcpListeningIpv6All << "all" << tcp << true;
        QTest::newRow("tcp connection from the address") << TcpConnected << "client" << tcp << true;
        QTest::newRow("tcp listener on a resolver stub's address")
            << TcpListening << "127.0.0.53" << tcp << false;
        QTest::newRow("tcp listener, udp trace") << TcpListeningOnAll << "all" << udp << false;
        QTest::newRow("udp socket on the address") << UdpBound << "client" << udp << true;
        QTest::newRow("udp socket on every address") << UdpBoundOnAll << "all" << udp << true;
        QTest::newRow("udp socket on a resolver stub's address") << UdpBound << "127.0.0.53" << udp << false;
        QTest::newRow("udp socket, tcp trace") << UdpBoundOnAll << "all" << tcp << false;
    }
    void inUse()
    {
        QFETCH(Use, use);
        QFETCH(QString, on);
        QFETCH(int, protocol);
        QFETCH(bool, inUse);
        NETNS_REQUIRED();
        NetnsNetwork net(1);
        VERIFY_NETWORK_UP(net);
        const QString bound = on == "client" ? net.clientAddress() : on == "all" ? "0.0.0.0" : on;
        const bool tcp = use != UdpBound && use != UdpBoundOnAll;
        Socket listener(net, net.targetNode(), AF_INET, SOCK_STREAM);
        if (use == TcpConnected)
            QVERIFY(listener.bindTo(net.targetAddress(), 80) && listen(listener.fd, 1) == 0);
        Socket other(net, net.clientNode(), use == TcpListeningIpv6All ? AF_INET6 : AF_INET,
                     tcp ? SOCK_STREAM : SOCK_DGRAM);
        if (use == TcpListeningIpv6All) {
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

        bool used = !inUse, claimed = inUse;
        net.runIn(net.clientNode(), [&]() {
            used = probe_port_in_use(protocol, address(net.clientAddress()), port);
            ProbeSourcePort hold;
            claimed = hold.claim(protocol, address(net.clientAddress()), port);
        });
        QCOMPARE(used, inUse);
        QCOMPARE(claimed, !inUse);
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
        bool claimed = false, shared = false;
        net.runIn(net.clientNode(), [&]() {
            claimed = first.claim(protocol, client, port);
            shared = second.claim(protocol, client, port);
        });
        QVERIFY(claimed);
        QVERIFY(shared);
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
