// The installation check on files of every kind of installation, the
// change of user in a child process that starts as a set-user-ID program
// would (real ids the plain user's, effective ids root's) or as a plain
// user's program, and the window program's check of the channel it was
// handed.

#include "plainuser.h"
#include "startupcheck.h"
#include "windowlaunch.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

namespace
{

// A plain user's process that holds raw network access all the same, as
// one started with an ambient capability does.
bool becomePlainUserHoldingRawAccess(const PlainUser &user)
{
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(user.gid, user.gid, user.gid) != 0 || setresuid(user.uid, user.uid, user.uid) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].effective = data[0].permitted = data[0].inheritable = 1u << CAP_NET_RAW;
    if (syscall(SYS_capset, &header, data) != 0 ||
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) != 0)
        return false;
    const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace

class TestStartupCheck : public QObject
{
    Q_OBJECT

    // What a child process found after its change of user.
    struct DropResult {
        bool returned = false;  // the function reported success
        QString error;          // its reason otherwise
        bool rawSocket = false; // a raw IPv4 socket could be made
        bool backToRoot = false;
        QMap<QString, QString> status;
    };

    enum Start { SetuidStart, PlainStart, PlainStartHoldingRawAccess };
    enum Drop { ProbeHelper, DropEverything };
    // What descriptor 3 holds, and who made it.
    enum Descriptor { Nothing, Pipe, TcpSocket, DatagramPair, StreamPair, PacketPair };
    enum Maker { MadeAsRoot, MadeAsPlainUser, MadeByTheParent };

    // Runs the change of user in a child and reports what it left. The child
    // writes its findings to a pipe, then waits on a second pipe so that the
    // parent can read its /proc status before it ends.
    static DropResult dropInChild(const PlainUser &user, Start start, Drop drop)
    {
        DropResult result;
        int channel[2];
        int hold[2];
        if (pipe(channel) != 0 || pipe(hold) != 0)
            return result;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            close(hold[1]);
            bool ready = start == SetuidStart
                             ? setresgid(user.gid, 0, 0) == 0 && setresuid(user.uid, 0, 0) == 0
                         : start == PlainStart ? setresgid(user.gid, user.gid, user.gid) == 0 &&
                                                     setresuid(user.uid, user.uid, user.uid) == 0
                                               : becomePlainUserHoldingRawAccess(user);
            std::string error;
            const bool ok = ready && (drop == ProbeHelper ? lockDownProbeHelper(&error) : becomeRealUser(&error));
            const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            const bool root = setuid(0) == 0;
            const QByteArray line = QByteArray::number(int(ready)) + ' ' + QByteArray::number(int(ok)) + ' ' +
                                    QByteArray::number(int(fd >= 0)) + ' ' + QByteArray::number(int(root)) + '\n' +
                                    QByteArray::fromStdString(error);
            (void)!write(channel[1], line.constData(), size_t(line.size()));
            close(channel[1]);
            char byte;
            (void)!read(hold[0], &byte, 1); // stay until the parent has read our status
            _exit(0);
        }
        close(channel[1]);
        close(hold[0]);
        // The child closes its end once written: read to the end.
        QByteArray report;
        char c;
        while (read(channel[0], &c, 1) == 1)
            report += c;
        close(channel[0]);
        result.status = processStatus(child);
        close(hold[1]);
        int status = 0;
        waitpid(child, &status, 0);
        const int end = report.indexOf('\n');
        const QList<QByteArray> flags = report.left(end).split(' ');
        if (end < 0 || flags.size() != 4 || flags[0] != "1")
            return result;
        result.returned = flags[1] == "1";
        result.rawSocket = flags[2] == "1";
        result.backToRoot = flags[3] == "1";
        result.error = QString::fromUtf8(report.mid(end + 1));
        return result;
    }

    static QString ids(uid_t id) { return QString("%1 %1 %1 %1").arg(id); }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root: files of other owners and changes of user");
    }

    void installationCheck_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("rootOwned");
        QTest::addColumn<bool>("passes");
        QTest::newRow("4755 root") << true << 04755 << true << true;
        QTest::newRow("4711 root") << true << 04711 << true << true;
        QTest::newRow("0755 root") << true << 0755 << true << false;
        QTest::newRow("4755 plain user") << true << 04755 << false << false;
        QTest::newRow("2755 root (set-group-ID)") << true << 02755 << true << false;
        QTest::newRow("6755 plain user") << true << 06755 << false << false;
        QTest::newRow("missing") << false << 04755 << true << false;
    }
    void installationCheck()
    {
        QFETCH(bool, exists);
        QFETCH(int, mode);
        QFETCH(bool, rootOwned);
        QFETCH(bool, passes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("ruvanta");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            const QByteArray name = QFile::encodeName(path);
            QCOMPARE(chown(name.constData(), rootOwned ? 0 : PlainUser().uid, 0), 0);
            QCOMPARE(chmod(name.constData(), mode_t(mode)), 0);
        }
        QCOMPARE(isInstalledSetuidRoot(QFile::encodeName(path).constData()), passes);
    }

    void folderIsNoInstallation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 04755), 0);
        QVERIFY(!isInstalledSetuidRoot(QFile::encodeName(dir.path()).constData()));
        QVERIFY(!isInstalledSetuidRoot(nullptr));
    }

    // A test program is not installed set-user-ID root: the entry check,
    // which looks at the running executable, refuses it.
    void entryCheckLooksAtTheRunningExecutable()
    {
        QVERIFY(!runningExecutablePath().empty());
        QCOMPARE(QString::fromStdString(runningExecutablePath()), QCoreApplication::applicationFilePath());
        QVERIFY(!installationCheckPasses());
    }

    void probeHelperKeepsRawNetworkAccessOnly()
    {
        const PlainUser user;
        const DropResult r = dropInChild(user, SetuidStart, ProbeHelper);
        QVERIFY2(r.returned, qPrintable(r.error));
        QVERIFY(r.rawSocket);
        QVERIFY(!r.backToRoot);
        QCOMPARE(r.status.value("Uid"), ids(user.uid));
        QCOMPARE(r.status.value("Gid"), ids(user.gid));
        QCOMPARE(r.status.value("CapEff"), QString("0000000000002000"));
        QCOMPARE(r.status.value("CapPrm"), QString("0000000000002000"));
        QCOMPARE(r.status.value("CapInh"), QString("0000000000000000"));
        QCOMPARE(r.status.value("CapAmb"), QString("0000000000000000"));
        QCOMPARE(r.status.value("CapBnd"), QString("0000000000002000"));
        QCOMPARE(r.status.value("NoNewPrivs"), QString("1"));
    }

    // A process that never had root cannot give itself the capability: the
    // failure is reported, never taken for success.
    void plainStartIsRefusedTheCapability()
    {
        const DropResult r = dropInChild(PlainUser(), PlainStart, ProbeHelper);
        QVERIFY(!r.returned);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!r.rawSocket);
        QCOMPARE(r.status.value("CapEff"), QString("0000000000000000"));
    }

    void failedCheckLeavesNothingPrivileged_data()
    {
        QTest::addColumn<int>("start");
        QTest::newRow("set-user-ID start") << int(SetuidStart);
        QTest::newRow("plain start") << int(PlainStart);
        QTest::newRow("plain start holding raw network access") << int(PlainStartHoldingRawAccess);
    }
    void failedCheckLeavesNothingPrivileged()
    {
        QFETCH(int, start);
        const PlainUser user;
        const DropResult r = dropInChild(user, Start(start), DropEverything);
        QVERIFY2(r.returned, qPrintable(r.error));
        QVERIFY(!r.rawSocket);
        QVERIFY(!r.backToRoot);
        QCOMPARE(r.status.value("Uid"), ids(user.uid));
        QCOMPARE(r.status.value("Gid"), ids(user.gid));
        QCOMPARE(r.status.value("CapEff"), QString("0000000000000000"));
        QCOMPARE(r.status.value("CapPrm"), QString("0000000000000000"));
        QCOMPARE(r.status.value("CapInh"), QString("0000000000000000"));
        QCOMPARE(r.status.value("CapAmb"), QString("0000000000000000"));
    }

    // What a child process whose descriptor 3 was set up as the row says
    // finds there: the channel the launcher hands over is a sequenced-packet
    // socket pair that the process itself made while it was root.

    void windowChannelCheck_data()
    {
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<int>("maker");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing") << int(Nothing) << int(MadeAsRoot) << false;
        QTest::newRow("a pipe") << int(Pipe) << int(MadeAsRoot) << false;
        QTest::newRow("a TCP socket") << int(TcpSocket) << int(MadeAsRoot) << false;
        QTest::newRow("a datagram pair") << int(DatagramPair) << int(MadeAsRoot) << false;
        QTest::newRow("a stream pair") << int(StreamPair) << int(MadeAsRoot) << false;
        QTest::newRow("a packet pair made as the user") << int(PacketPair) << int(MadeAsPlainUser) << false;
        QTest::newRow("a packet pair of another process") << int(PacketPair) << int(MadeByTheParent) << false;
        QTest::newRow("a packet pair made as root, then the user")
            << int(PacketPair) << int(MadeAsRoot) << true;
    }
    void windowChannelCheck()
    {
        QFETCH(int, descriptor);
        QFETCH(int, maker);
        QFETCH(bool, taken);
        const PlainUser user;
        int inherited[2] = {-1, -1};
        if (maker == MadeByTheParent)
            QCOMPARE(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, inherited), 0);
        int report[2];
        QCOMPARE(pipe(report), 0);
        const pid_t child = fork();
        if (child == 0) {
            // The report's end kept clear of descriptor 3.
            const int out = fcntl(report[1], F_DUPFD, 10);
            const auto becomeUser = [&] {
                return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
                       setresuid(user.uid, user.uid, user.uid) == 0;
            };
            bool ready = out >= 0 && (maker != MadeAsPlainUser || becomeUser());
            int fds[2] = {-1, -1};
            switch (descriptor) {
            case Pipe: ready = ready && pipe(fds) == 0; break;
            case TcpSocket: ready = ready && (fds[0] = socket(AF_INET, SOCK_STREAM, 0)) >= 0; break;
            case DatagramPair: ready = ready && socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) == 0; break;
            case StreamPair: ready = ready && socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0; break;
            case PacketPair:
                if (maker == MadeByTheParent)
                    fds[0] = inherited[0];
                else
                    ready = ready && socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0;
                break;
            }
            if (descriptor == Nothing)
                close(3);
            else
                ready = ready && (fds[0] == 3 || dup2(fds[0], 3) == 3);
            // The window program runs as the user, whoever made the pair.
            ready = ready && (maker == MadeAsPlainUser || becomeUser());
            const int fd = ready ? takeWindowChannel() : -2;
            const char answer[2] = {char(fd == 3    ? 't'
                                         : fd == -1 ? 'r'
                                                    : 'x'),
                                    char(fd == 3 && (fcntl(3, F_GETFD) & FD_CLOEXEC) ? 'c' : '-')};
            (void)!write(out, answer, sizeof answer);
            _exit(0);
        }
        close(report[1]);
        if (inherited[0] >= 0) {
            close(inherited[0]);
            close(inherited[1]);
        }
        char answer[2] = {0, 0};
        QCOMPARE(read(report[0], answer, sizeof answer), ssize_t(2));
        close(report[0]);
        waitpid(child, nullptr, 0);
        QVERIFY2(answer[0] != 'x', "the row could not be set up");
        QCOMPARE(answer[0] == 't', taken);
        // Taken, the channel goes to no program the window starts.
        if (taken)
            QCOMPARE(answer[1], 'c');
    }
};

QTEST_GUILESS_MAIN(TestStartupCheck)
#include "tst_startupcheck.moc"
