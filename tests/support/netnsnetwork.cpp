/*
 * Builds a chain of network namespaces: the client at node 0, m_routers forwarding routers, and a
 * last node that build() routes as the target. Neighbours are joined by a veth pair, "east" in the
 * lower node and "west" in the higher one. Link n is subnet 10.<net>.n.0/24, with .1 on its east
 * end and .2 on its west end. Commands run through ip netns exec, sysctls from a short-lived
 * thread moved into the node, and m_error keeps the first failure. teardown() stops delay programs
 * and deletes every created namespace; the constructor also calls it on a half-built network.
 */
#include "netnsnetwork.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

const char namespacePrefix[] = "rvt";
// Counts networks within this process, so two networks built by one test get different prefixes.
QAtomicInt serial;

QString netnsPath(const QString &name)
{
    return QStringLiteral("/run/netns/") + name;
}

} // namespace

NetnsNetwork::NetnsNetwork(int routers, int net) : m_routers(routers < 0 ? 0 : routers), m_net(net)
{
    // The prefix reads "rvt<pid>x<serial>n", and a node name appends the node number. With pid
    // 4321 and serial 0, node 2 is "rvt4321x0n2"; sweepAbandoned() reads the pid back from between
    // the prefix and 'x'.
    m_prefix = QStringLiteral("%1%2x%3n")
                   .arg(QLatin1String(namespacePrefix))
                   .arg(getpid())
                   .arg(serial.fetchAndAddOrdered(1));
    // Sweeping first removes namespaces left behind by test processes that ended without tearing
    // down.
    sweepAbandoned();
    m_up = build();
    if (!m_up)
        teardown();
}

NetnsNetwork::~NetnsNetwork()
{
    teardown();
}

// Tests by really adding and deleting a throwaway namespace, so an empty result means ip netns
// worked a moment ago.
QString NetnsNetwork::unavailableReason()
{
    if (geteuid() != 0)
        return QStringLiteral("network namespace tests need root");
    QString error;
    const QString probe = QStringLiteral("%1%2probe").arg(QLatin1String(namespacePrefix)).arg(getpid());
    if (!run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), probe}, nullptr, &error))
        return QStringLiteral("ip netns is not usable: ") + error;
    run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), probe}, nullptr, nullptr);
    return QString();
}

QString NetnsNetwork::nodeName(int node) const
{
    return m_prefix + QString::number(node);
}

QString NetnsNetwork::westAddress(int node) const
{
    return QStringLiteral("10.%1.%2.2").arg(m_net).arg(node);
}

QString NetnsNetwork::eastAddress(int node) const
{
    return QStringLiteral("10.%1.%2.1").arg(m_net).arg(node + 1);
}

QString NetnsNetwork::clientAddress() const
{
    // The client is the east end of link 1.
    return eastAddress(0);
}
QString NetnsNetwork::targetAddress() const
{
    return westAddress(targetNode());
}
QString NetnsNetwork::routerAddress(int router) const
{
    return westAddress(router);
}
QStringList NetnsNetwork::pathAddresses() const
{
    QStringList path;
    // The west address of every node from the first router up to the target, in the order a trace
    // meets them.
    for (int node = 1; node <= targetNode(); ++node)
        path << westAddress(node);
    return path;
}

// Returns true only on a normal exit with code 0. The error names the program for a failed start,
// a 30-second timeout (after killing it), or a nonzero exit, in which case it quotes stderr.
bool NetnsNetwork::run(const QString &program, const QStringList &arguments, QString *output, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    // Closing stdin gives a program that reads input an end of file instead of a wait.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        if (error)
            *error = program + QStringLiteral(" did not finish");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return ok;
}

bool NetnsNetwork::ip(const QStringList &arguments)
{
    QString error;
    if (run(QStringLiteral("ip"), arguments, nullptr, &error))
        return true;
    // Only the first failure is kept, so later errors caused by it don't hide the cause.
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

bool NetnsNetwork::exec(int node, const QStringList &command, QString *output)
{
    QString error;
    QStringList arguments{QStringLiteral("netns"), QStringLiteral("exec"), nodeName(node)};
    arguments += command;
    if (run(QStringLiteral("ip"), arguments, output, &error))
        return true;
    if (m_error.isEmpty())
        m_error = error;
    return false;
}

bool NetnsNetwork::iptables(int node, const QStringList &rule)
{
    // -w: other tests change their own namespaces' tables at the same time
    // and share the lock.
    return exec(node, QStringList{QStringLiteral("iptables"), QStringLiteral("-w")} + rule);
}

// Returns false without writing when the node's namespace cannot be entered, since runIn() then
// skips the body.
bool NetnsNetwork::sysctl(int node, const char *key, const char *value)
{
    // Network sysctls belong to the namespace of the thread that opens them.
    bool written = false;
    const QByteArray path = QByteArray("/proc/sys/") + key;
    runIn(node, [&]() {
        QFile file(QString::fromLatin1(path));
        written = file.open(QIODevice::WriteOnly) && file.write(value) == qint64(strlen(value));
    });
    if (!written && m_error.isEmpty())
        m_error = QStringLiteral("cannot set %1 in %2").arg(QLatin1String(key), nodeName(node));
    return written;
}

bool NetnsNetwork::build()
{
    // Nodes are the client, the routers and the target, so zero routers still gives two nodes
    // joined directly.
    const int nodes = m_routers + 2;
    for (int node = 0; node < nodes; ++node) {
        if (!ip({QStringLiteral("netns"), QStringLiteral("add"), nodeName(node)}))
            return false;
        m_created << nodeName(node);
        if (!exec(node, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                         QStringLiteral("lo"), QStringLiteral("up")}))
            return false;
        // Only routers forward. Removing the ICMP rate limit on every node lets each probe get its
        // reply.
        const bool router = node > 0 && node <= m_routers;
        if (!sysctl(node, "net/ipv4/icmp_ratelimit", "0") ||
            !sysctl(node, "net/ipv4/ip_forward", router ? "1" : "0"))
            return false;
        // Quiet links: no IPv6 chatter in the captures (absent IPv6 is fine).
        sysctl(node, "net/ipv6/conf/all/disable_ipv6", "1");
        // Clears an error left by the optional IPv6 setting; otherwise the first-error rule would
        // report it in place of a later real failure.
        m_error.clear();
    }
    for (int node = 0; node + 1 < nodes; ++node) {
        // Every link reuses the names "east" and "west". They never clash because interface names
        // are per namespace.
        if (!ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("name"),
                 QStringLiteral("east"), QStringLiteral("netns"), nodeName(node), QStringLiteral("type"),
                 QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                 QStringLiteral("west"), QStringLiteral("netns"), nodeName(node + 1)}))
            return false;
        const QString link = QString::number(node + 1);
        if (!exec(node, {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                         eastAddress(node) + QStringLiteral("/24"), QStringLiteral("dev"),
                         QStringLiteral("east")}) ||
            !exec(node + 1, {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                             westAddress(node + 1) + QStringLiteral("/24"), QStringLiteral("dev"),
                             QStringLiteral("west")}) ||
            !exec(node, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                         QStringLiteral("east"), QStringLiteral("up")}) ||
            !exec(node + 1, {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"),
                             QStringLiteral("west"), QStringLiteral("up")}))
            return false;
    }
    // Routes: the client and the target default towards each other; each
    // router knows the subnets on either side of it.
    auto route = [&](int node, const QString &destination, const QString &via) {
        return exec(node, {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"), destination,
                           QStringLiteral("via"), via});
    };
    // The client's default is router 1's west end, 10.<net>.1.2. The target's default is the east
    // end of its own link. With zero routers, the client's default is the target's address itself.
    if (!route(0, QStringLiteral("default"), westAddress(1)) ||
        !route(targetNode(), QStringLiteral("default"), eastAddress(m_routers)))
        return false;
    // For example, with three routers there are links 1 to 4, and router 2 sits on links 2 and 3.
    // It reaches link 1 via 10.<net>.2.1, router 1's east end, and link 4 via 10.<net>.3.2, router
    // 3's west end.
    for (int router = 1; router <= m_routers; ++router) {
        for (int link = 1; link <= nodes - 1; ++link) {
            if (link == router || link == router + 1)
                continue; // connected
            const QString subnet = QStringLiteral("10.%1.%2.0/24").arg(m_net).arg(link);
            const QString via = link < router ? eastAddress(router - 1) : westAddress(router + 1);
            if (!route(router, subnet, via))
                return false;
        }
    }
    return true;
}

bool NetnsNetwork::delayIncoming(int node, int ms, const QStringList &match)
{
    // Each node has its own queue 0: queues belong to the namespace.
    if (!iptables(node,
                  QStringList{QStringLiteral("-t"), QStringLiteral("mangle"), QStringLiteral("-A"),
                              QStringLiteral("PREROUTING"), QStringLiteral("-i"), QStringLiteral("west")} +
                      match +
                      QStringList{QStringLiteral("-j"), QStringLiteral("NFQUEUE"),
                                  QStringLiteral("--queue-num"), QStringLiteral("0")}))
        return false;
    // The delay program runs inside the node and stays in m_delays until teardown() stops it.
    auto process = std::make_unique<QProcess>();
    process->start(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), nodeName(node),
                    QStringLiteral(RUVANTA_NFQDELAY), QStringLiteral("0"), QString::number(ms)});
    // It prints "ready" once the queue is bound.
    if (!process->waitForReadyRead(10000)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the delay program did not start: ") +
                      QString::fromLocal8Bit(process->readAllStandardError());
        process->kill();
        process->waitForFinished(1000);
        return false;
    }
    m_delays.push_back(std::move(process));
    return true;
}

QStringList NetnsNetwork::firstPacketWithTtl(int ttl)
{
    // The nth mode with packet 0 matches the first packet of every 100000.
    return {QStringLiteral("-m"),     QStringLiteral("ttl"),      QStringLiteral("--ttl-eq"),
            QString::number(ttl),     QStringLiteral("-m"),       QStringLiteral("statistic"),
            QStringLiteral("--mode"), QStringLiteral("nth"),      QStringLiteral("--every"),
            QStringLiteral("100000"), QStringLiteral("--packet"), QStringLiteral("0")};
}

void NetnsNetwork::teardown()
{
    // Delay programs are stopped before their namespaces are deleted.
    for (auto &process : m_delays) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
    m_delays.clear();
    // Deleting a namespace removes its veth ends and iptables rules with it.
    for (const QString &name : std::as_const(m_created))
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name}, nullptr, nullptr);
    m_created.clear();
    m_up = false;
}

void NetnsNetwork::sweepAbandoned()
{
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String(namespacePrefix)))
            continue;
        bool ok = false;
        // Only names that carry the prefix and a whole number before 'x' count. Names of this
        // process are skipped.
        const int end = name.indexOf(QLatin1Char('x'));
        const int pid = name.mid(int(strlen(namespacePrefix)), end - int(strlen(namespacePrefix))).toInt(&ok);
        if (!ok || pid <= 0 || pid == getpid())
            continue;
        // A namespace is deleted only when kill reports that no such process exists. Namespaces of
        // running processes, even ones this process may not signal, are left alone.
        if (kill(pid, 0) != 0 && errno == ESRCH)
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name}, nullptr,
                nullptr);
    }
}

// Runs body on a fresh thread moved into the node, so the caller's namespace never changes.
// Joining before returning keeps the captured references valid. Returns false, without running
// body, when the namespace cannot be opened or entered.
bool NetnsNetwork::runIn(int node, const std::function<void()> &body)
{
    const QByteArray path = QFile::encodeName(netnsPath(nodeName(node)));
    bool entered = false;
    std::thread thread([&]() {
        const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered)
            body();
    });
    thread.join();
    return entered;
}

int NetnsNetwork::socketIn(int node, int domain, int type, int protocol)
{
    int fd = -1;
    // The socket keeps the node's namespace after the thread ends. It is -1 when the namespace
    // could not be entered.
    runIn(node, [&]() { fd = socket(domain, type, protocol); });
    return fd;
}
