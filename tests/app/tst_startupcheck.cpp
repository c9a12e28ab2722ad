// The installation check on files of every kind of installation, and the
// change of user in a child process that starts as a set-user-ID program
// would (real ids the plain user's, effective ids root's).

#include "plainuser.h"
#include "startupcheck.h"

#include <QTest>

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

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

    enum Start { SetuidStart, PlainStart };
    enum Drop { ProbeHelper, DropEverything };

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
                             : setresgid(user.gid, user.gid, user.gid) == 0 && setresuid(user.uid, user.uid, user.uid) == 0;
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
};

QTEST_GUILESS_MAIN(TestStartupCheck)
#include "tst_startupcheck.moc"
