// The program end to end: installed by its install rules into a fresh
// prefix and started by a plain user, its window process holds no
// capability and its probe helper raw network access alone, locked; a
// plugin planted by the user gets no raw access; the helper ends with the
// window. Not installed set-user-ID root it says so, on stderr and in its
// box, and ends with status 1.

#include "plainuser.h"
#include "startupcheck.h"

#include <QDir>
#include <QSettings>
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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The one child process of `pid` (the probe helper of a window), or 0.
qint64 onlyChild(qint64 pid)
{
    QFile children(QString("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    return pids.size() == 1 ? pids.first().toLongLong() : 0;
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

        // Nobody but the test's own user may start the sanitizer-built copy.
        const QByteArray folder = QFile::encodeName(m_folder->path());
        QCOMPARE(stat(folder.constData(), &info), 0);
        QCOMPARE(info.st_uid, m_user.uid);
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QProcess other;
        // A shell of that user's makes the call, as any program of theirs would.
        const QStringList command =
            PlainUser::wrapAs(m_user.uid - 1, m_user.gid - 1, {"sh", "-c", "exec \"$0\"", program});
        other.start(command.first(), command.mid(1));
        QVERIFY(other.waitForFinished(60000));
        QVERIFY(other.exitCode() != 0);
        QVERIFY2(other.readAllStandardError().contains("Permission denied"), "another user reaches the program");
    }

    void installedProgramSeparatesPrivileges()
    {
        if (m_installed.isEmpty())
            QSKIP("not installed");
        // The window would check for updates at start and look up the
        // registries: a store of its own keeps it off every outside address.
        const QString config = m_folder->home() + "/.config/QUINTAR";
        QVERIFY(QDir().mkpath(config));
        {
            QSettings store(config + "/Ruvanta.conf", QSettings::IniFormat);
            store.setValue("general/chkupddisable", 1);
            store.setValue("geo/enabled", 0);
        }
        for (const QString &path : {m_folder->home() + "/.config", config, config + "/Ruvanta.conf"})
            QVERIFY(chown(QFile::encodeName(path).constData(), m_user.uid, m_user.gid) == 0);
        // An image-format plugin planted as any user could.
        const QString plugins = m_folder->path() + "/plugins";
        QVERIFY(QDir().mkpath(plugins + "/imageformats"));
        const QString planted = plugins + "/imageformats/" + QFileInfo(RUVANTA_PLANTED_PLUGIN).fileName();
        QVERIFY(QFile::copy(RUVANTA_PLANTED_PLUGIN, planted));
        const QString report = m_folder->home() + "/planted-report";
        QProcessEnvironment environment = m_folder->environment("offscreen");
        environment.insert("QT_PLUGIN_PATH", plugins);
        environment.insert("RUVANTA_PLANT_REPORT", report);

        QProcess program;
        program.setProcessEnvironment(environment);
        const QStringList command = m_user.wrap({m_installed});
        program.start(command.first(), command.mid(1));
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId(); // setpriv runs the program in its own place
        QTRY_VERIFY_WITH_TIMEOUT(program.state() != QProcess::Running || waitsInEventLoop(pid), 120000);
        QVERIFY2(program.state() == QProcess::Running, program.readAllStandardError().constData());

        const QMap<QString, QString> window = processStatus(pid);
        QCOMPARE(window.value("Uid"), QString("%1 %1 %1 %1").arg(m_user.uid));
        QCOMPARE(window.value("Gid"), QString("%1 %1 %1 %1").arg(m_user.gid));
        QCOMPARE(window.value("Groups"), QString());
        for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QVERIFY2(window.value(set) == "0000000000000000", set);

        const qint64 helper = onlyChild(pid);
        QVERIFY(helper > 0);
        const QMap<QString, QString> locked = processStatus(helper);
        QCOMPARE(locked.value("Uid"), QString("%1 %1 %1 %1").arg(m_user.uid));
        QCOMPARE(locked.value("Gid"), QString("%1 %1 %1 %1").arg(m_user.gid));
        for (const char *set : {"CapPrm", "CapEff", "CapBnd"})
            QVERIFY2(locked.value(set) == "0000000000002000", set);
        for (const char *set : {"CapInh", "CapAmb"})
            QVERIFY2(locked.value(set) == "0000000000000000", set);
        QCOMPARE(locked.value("NoNewPrivs"), QString("1"));
        QCOMPARE(readFile(QString("/proc/%1/environ").arg(helper)).replace('\0', QByteArray()), QByteArray());
        // The channel and the standard streams on /dev/null, nothing else.
        const QStringList descriptors = QDir(QString("/proc/%1/fd").arg(helper)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QCOMPARE(descriptors, QStringList({"0", "1", "2", "3"}));
        for (const char *fd : {"0", "1", "2"})
            QCOMPARE(QFile::symLinkTarget(QString("/proc/%1/fd/%2").arg(helper).arg(fd)), QString("/dev/null"));

        // The plugin was loaded, and could do nothing a plain user cannot.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(report).endsWith("end\n"), 60000);
        const QByteArray found = readFile(report);
        QVERIFY2(found.contains(QString("packet=%1\n").arg(EPERM).toLatin1()), found.constData());
        QVERIFY2(found.contains(QString("raw=%1\n").arg(EPERM).toLatin1()), found.constData());
        QVERIFY2(found.contains(QString("ambient=%1\n").arg(EPERM).toLatin1()), found.constData());
        for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QVERIFY2(found.contains(QByteArray("child ") + set + ":\t0000000000000000\n"), found.constData());

        // The window killed: its helper goes with it.
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(program.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString("/proc/%1/status").arg(helper)) ||
                                     processStatus(helper).value("State").startsWith("Z"),
                                 10000);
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
