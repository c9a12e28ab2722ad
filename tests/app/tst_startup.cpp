// The program end to end: installed by its install rules into a fresh
// prefix and started by a plain user it comes up holding raw network access
// alone; not installed set-user-ID root it says so, on stderr and in its
// box, and ends with status 1.

#include "plainuser.h"
#include "startupcheck.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace
{

// Presses a key on the screen of a program that runs on Qt's VNC platform:
// the least of the remote framebuffer protocol a client needs for that.
class VncKeyboard
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.abort(); // a try before the server listened leaves the socket in error
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(5000))
            return false;
        const QByteArray version = read(12);
        if (!version.startsWith("RFB "))
            return false;
        m_socket.write(version);
        if (version.startsWith("RFB 003.003")) {
            if (read(4) != QByteArray("\0\0\0\1", 4)) // the server names the security type: none
                return false;
        } else {
            const QByteArray count = read(1);
            if (count.isEmpty() || !read(quint8(count[0])).contains('\1'))
                return false;
            m_socket.write(QByteArray(1, '\1'));
            if (version >= "RFB 003.008" && read(4) != QByteArray(4, '\0'))
                return false;
        }
        m_socket.write(QByteArray(1, '\1')); // shared session
        const QByteArray init = read(24);
        if (init.size() != 24)
            return false;
        const quint32 nameLength = quint8(init[20]) << 24 | quint8(init[21]) << 16 | quint8(init[22]) << 8 | quint8(init[23]);
        read(int(nameLength));
        return true;
    }

    void press(quint32 keysym)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return; // the program has ended
        for (const char down : {'\1', '\0'}) {
            QByteArray event(8, '\0');
            event[0] = 4;
            event[1] = down;
            for (int i = 0; i < 4; ++i)
                event[4 + i] = char(keysym >> (24 - 8 * i));
            m_socket.write(event);
        }
        m_socket.waitForBytesWritten(5000);
    }

private:
    QByteArray read(int count)
    {
        QByteArray data;
        while (data.size() < count && (m_socket.bytesAvailable() || m_socket.waitForReadyRead(10000)))
            data += m_socket.read(count - data.size());
        return data;
    }

    QTcpSocket m_socket;
};

quint16 freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The main thread waits in the event loop: the program is up.
bool waitsInEventLoop(qint64 pid)
{
    QFile wchan(QString("/proc/%1/wchan").arg(pid));
    return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    PlainUser m_user;
    std::unique_ptr<SetuidFolder> m_folder;
    QString m_installed;

    QString prefix() const { return m_folder->path() + "/prefix"; }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root: the install rules and runs as another user");
        m_folder = std::make_unique<SetuidFolder>(m_user);
        if (!m_folder->isValid())
            QSKIP("no folder that honours the set-user-ID bit");
    }

    void installRules()
    {
        QProcess install;
        install.start(QStringLiteral(RUVANTA_CMAKE),
                      {"--install", QStringLiteral(RUVANTA_BINARY_DIR), "--prefix", prefix()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        const QString program = prefix() + "/bin/ruvanta";
        struct stat info;
        QCOMPARE(stat(QFile::encodeName(program).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(0));
        QCOMPARE(int(info.st_mode & 07777), 04755);
        QVERIFY(isInstalledSetuidRoot(QFile::encodeName(program).constData()));
        for (const char *file : {"share/ruvanta/base.png", "share/ruvanta/roads.png",
                                 "share/icons/hicolor/128x128/apps/ruvanta.png",
                                 "share/icons/hicolor/48x48/apps/ruvanta.png"})
            QVERIFY2(QFileInfo(prefix() + "/" + file).isFile(), file);
        QFile desktop(prefix() + "/share/applications/ruvanta.desktop");
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QByteArray entry = desktop.readAll();
        QVERIFY(entry.contains("\nExec=ruvanta\n"));
        QVERIFY(entry.contains("\nIcon=ruvanta\n"));
        m_installed = program;
    }

    void installedProgramKeepsRawNetworkAccessOnly()
    {
        if (m_installed.isEmpty())
            QSKIP("not installed");
        QProcess program;
        program.setProcessEnvironment(m_folder->environment("offscreen"));
        const QStringList command = m_user.wrap({m_installed});
        program.start(command.first(), command.mid(1));
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId(); // setpriv runs the program in its own place
        QTRY_VERIFY_WITH_TIMEOUT(program.state() != QProcess::Running || waitsInEventLoop(pid), 120000);
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());

        const QMap<QString, QString> status = processStatus(pid);
        QCOMPARE(status.value("Uid"), QString("%1 %1 %1 %1").arg(m_user.uid));
        QCOMPARE(status.value("Gid"), QString("%1 %1 %1 %1").arg(m_user.gid));
        QCOMPARE(status.value("Groups"), QString());
        QCOMPARE(status.value("CapEff"), QString("0000000000002000"));
        QCOMPARE(status.value("CapPrm"), QString("0000000000002000"));
        QCOMPARE(status.value("CapInh"), QString("0000000000000000"));
        QCOMPARE(status.value("CapAmb"), QString("0000000000000000"));

        program.terminate();
        QVERIFY(program.waitForFinished(30000));
    }

    void notInstalledProgramIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("rootOwned");
        QTest::newRow("not set-user-ID") << 0755 << true;
        QTest::newRow("set-user-ID, not root's") << 04755 << false;
    }
    void notInstalledProgramIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, rootOwned);
        // A window started by an earlier case may have written settings.
        QDir(m_folder->home() + "/.config/QUINTAR").removeRecursively();
        const QString copy = m_folder->copy(QStringLiteral(RUVANTA_PROGRAM), mode_t(mode), rootOwned ? 0 : m_user.uid);
        QVERIFY(!copy.isEmpty());
        const quint16 port = freeLoopbackPort();
        QProcess program;
        program.setProcessEnvironment(m_folder->environment(QString("vnc:port=%1").arg(port)));
        const QStringList command = m_user.wrap({copy});
        program.start(command.first(), command.mid(1));
        QVERIFY(program.waitForStarted());

        // The sentence comes on stderr before the box shows; the box is
        // closed with the keyboard, as a user would.
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError()).contains(kNotInstalledMessage) ||
                                     program.state() != QProcess::Running,
                                 60000);
        VncKeyboard keyboard;
        bool keyboardUsed = false;
        QTRY_VERIFY_WITH_TIMEOUT((keyboardUsed = keyboard.connectTo(port)) || program.state() != QProcess::Running, 60000);
        QTRY_VERIFY_WITH_TIMEOUT((keyboard.press(0xff0d), program.state() != QProcess::Running), 60000);
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(30000));
        errors += program.readAllStandardError();

        QVERIFY2(program.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(program.exitCode() == 1, errors.constData());
        QVERIFY(keyboardUsed); // the box was up and the key closed it
        QCOMPARE(errors.count(kNotInstalledMessage), 1);
        QVERIFY(!QDir(m_folder->home() + "/.config/QUINTAR").exists()); // no window, no settings
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
