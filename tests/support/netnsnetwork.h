// A small routed network of Linux network namespaces for real traces:
//
//   client --- router 1 --- router 2 --- ... --- router R --- target
//
// Node 0 is the client, nodes 1..R the routers (forwarding on), node R + 1
// the target. Link k joins node k ("east") and node k + 1 ("west") with the
// subnet 10.<net>.<k+1>.0/24: node k is .1, node k + 1 is .2. Every node has
// net.ipv4.icmp_ratelimit = 0, so that time-exceeded and unreachable
// replies are never rate-limited. The addresses exist only inside these
// namespaces; names carry the process id, so parallel runs never meet.
//
// Everything is removed by the destructor, also after a failed set-up;
// namespaces left behind by a crashed run (its process is gone) are swept
// away by the next construction.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;

// Skips the calling test function where namespace tests cannot run here.
#define NETNS_REQUIRED()                                                                                     \
    do {                                                                                                     \
        const QString netnsReason = NetnsNetwork::unavailableReason();                                       \
        if (!netnsReason.isEmpty())                                                                          \
            QSKIP(qPrintable(netnsReason));                                                                  \
    } while (false)

class NetnsNetwork
{
public:
    explicit NetnsNetwork(int routers = 2, int net = 77);
    ~NetnsNetwork();
    NetnsNetwork(const NetnsNetwork &) = delete;
    NetnsNetwork &operator=(const NetnsNetwork &) = delete;

    // Why namespace tests cannot run here ("" when they can): not root, or
    // `ip netns` not usable.
    static QString unavailableReason();

    bool isUp() const { return m_up; }
    QString error() const { return m_error; }

    int routers() const { return m_routers; }
    int clientNode() const { return 0; }
    int targetNode() const { return m_routers + 1; }
    QString nodeName(int node) const;

    QString clientAddress() const;
    QString targetAddress() const;
    // The address router k (1-based) answers from: the one facing the client.
    QString routerAddress(int router) const;
    // What a trace from the client meets: router 1 .. R, then the target.
    QStringList pathAddresses() const;
    // Address of a node on its west (client-facing) or east link.
    QString westAddress(int node) const;
    QString eastAddress(int node) const;

    // Runs a program inside a node ("ip netns exec"); true on exit status 0.
    bool exec(int node, const QStringList &command, QString *output = nullptr);
    // Adds an iptables rule in a node (arguments after "iptables -w").
    bool iptables(int node, const QStringList &rule);

    // Holds every packet that enters the node from the west (the client
    // side) for `ms` milliseconds before letting it on: latency per hop.
    // With `match` (iptables match arguments) only the packets it matches.
    bool delayIncoming(int node, int ms, const QStringList &match = {});

    // iptables match arguments for only the first packet that arrives with
    // TTL `ttl` (at the target, TTL 1 is the first probe of TTL routers + 1).
    static QStringList firstPacketWithTtl(int ttl);

    // Runs `body` on a thread that has entered the node's namespace, and
    // waits for it. Sockets, captures and interface queries made there
    // belong to that namespace (also when used from other threads later).
    bool runIn(int node, const std::function<void()> &body);
    // A socket created inside a node's namespace, or -1.
    int socketIn(int node, int domain, int type, int protocol);

private:
    bool build();
    void teardown();
    bool ip(const QStringList &arguments);
    bool sysctl(int node, const char *key, const char *value);
    static bool run(const QString &program, const QStringList &arguments, QString *output, QString *error);
    static void sweepAbandoned();

    int m_routers;
    int m_net;
    QString m_prefix;
    QStringList m_created;
    std::vector<std::unique_ptr<QProcess>> m_delays;
    bool m_up = false;
    QString m_error;
};
