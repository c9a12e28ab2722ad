// The program end to end: installed by its install rules into a fresh
// prefix and started by a plain user, the set-user-ID launcher maps nothing
// of the toolkit and runs none of its code, its probe helper holds raw
// network access alone, locked, and the window program it execs holds no
// capability; a plugin planted by the user gets no raw access; the helper
// ends with the window. Not installed set-user-ID root, the launcher still
// has the window program say so, on stderr and in its box, and ends with
// status 1; the window program started without the launcher says how to
// start Ruvanta; neither runs as root.

#include "plainuser.h"
#include "startupcheck.h"
#include "tracedstart.h"
#include "windowlaunch.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QDirIterator>
#include <QRegularExpression>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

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

// The process is there and has not ended (a child of ours that ended stays
// a zombie until it is waited for).
bool isRunning(qint64 pid)
{
    const QString state = processStatus(pid).value("State");
    return !state.isEmpty() && !state.startsWith('Z');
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

// The files mapped into a process: its executable and every shared object.
QStringList mappedFiles(qint64 pid)
{
    QStringList files;
    for (const QByteArray &line : readFile(QString("/proc/%1/maps").arg(pid)).split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && !files.contains(QString::fromLocal8Bit(line.mid(path))))
            files << QString::fromLocal8Bit(line.mid(path));
    }
    return files;
}

// The toolkit's libraries and what they bring: Qt, GLib, the OpenMP runtime
// (through libb2), ICU, fonts, GL, X and the image and text libraries.
// libpcap's own dependencies (D-Bus, systemd, libcap, gcrypt...) are not
// among them.
QStringList toolkitFiles(const QStringList &files)
{
    static const QRegularExpression toolkit(
        "/lib(Qt6|glib-|gobject-|gio-|gmodule-|gthread-|gomp|b2\\.|icu|fontconfig|freetype|GL|EGL|OpenGL|X11|"
        "xcb|xkbcommon|harfbuzz|png|pcre2|double-conversion|md4c|graphite2|brotli)[^/]*$");
    return files.filter(toolkit);
}

// What descriptor `fd` of process `pid` is ("socket:[…]", a path...).
QByteArray descriptorTarget(qint64 pid, int fd)
{
    char target[256];
    const ssize_t length =
        readlink(QString("/proc/%1/fd/%2").arg(pid).arg(fd).toLocal8Bit().constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, int(length)) : QByteArray();
}

// The file descriptor flags of `fd` in process `pid`, as /proc shows them.
int descriptorFlags(qint64 pid, int fd)
{
    for (const QByteArray &line : readFile(QString("/proc/%1/fdinfo/%2").arg(pid).arg(fd)).split('\n'))
        if (line.startsWith("flags:"))
            return line.mid(6).trimmed().toInt(nullptr, 8);
    return -1;
}

// How a refused start gets its descriptor 3.
enum Descriptor3 { Nothing, Pipe, UsersSocketPair };

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    PlainUser m_user;
    std::unique_ptr<SetuidFolder> m_folder;
    QString m_installed;

    QString prefix() const { return m_folder->path() + "/prefix"; }
    QString windowProgram() const { return prefix() + "/libexec/ruvanta-window"; }

    // Starts `program` as the plain user with descriptor 3 as given (made
    // as that user), and has it refused: the sentence on stderr before the
    // box shows, the box closed with the keyboard as a user would, status 1.
    void expectRefusal(const QString &program, Descriptor3 descriptor, const char *message)
    {
        // A window started by an earlier case may have written settings.
        QDir(m_folder->home() + "/.config/QUINTAR").removeRecursively();
        const quint16 port = freeLoopbackPort();
        QProcess refused;
        refused.setProcessEnvironment(m_folder->environment(QString("vnc:port=%1").arg(port)));
        const PlainUser user = m_user;
        refused.setChildProcessModifier([user, descriptor] {
            int pair[2] = {-1, -1};
            if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                setresuid(user.uid, user.uid, user.uid) != 0)
                _exit(120);
            if (descriptor == Pipe && pipe(pair) != 0)
                _exit(121);
            if (descriptor == UsersSocketPair && socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0)
                _exit(121);
            if (descriptor != Nothing && dup2(pair[0], 3) != 3)
                _exit(122);
            if (descriptor == Nothing)
                close(3);
        });
        refused.start(program, {});
        QVERIFY(refused.waitForStarted());

        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += refused.readAllStandardError()).contains(message) ||
                                     refused.state() != QProcess::Running,
                                 60000);
        VncKeyboard keyboard;
        bool keyboardUsed = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            (keyboardUsed = keyboard.connectTo(port)) || refused.state() != QProcess::Running, 60000);
        QTRY_VERIFY_WITH_TIMEOUT((keyboard.press(0xff0d), refused.state() != QProcess::Running), 60000);
        QVERIFY(refused.state() == QProcess::NotRunning || refused.waitForFinished(30000));
        errors += refused.readAllStandardError();

        QVERIFY2(refused.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(refused.exitCode() == 1, errors.constData());
        QVERIFY(keyboardUsed); // the box was up and the key closed it
        QCOMPARE(errors.count(message), 1);
        QVERIFY(!QDir(m_folder->home() + "/.config/QUINTAR").exists()); // no window, no settings
    }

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
        // The earlier single program, set-user-ID root, in place.
        QVERIFY(QDir().mkpath(prefix() + "/bin"));
        const QString program = prefix() + "/bin/ruvanta";
        {
            QFile earlier(program);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("#!/bin/sh\necho earlier\n");
        }
        QCOMPARE(chmod(QFile::encodeName(program).constData(), 04755), 0);

        QProcess install;
        install.start(QStringLiteral(RUVANTA_CMAKE),
                      {"--install", QStringLiteral(RUVANTA_BINARY_DIR), "--prefix", prefix()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());

        struct stat info;
        QCOMPARE(stat(QFile::encodeName(program).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(0));
        QCOMPARE(int(info.st_mode & 07777), 04755);
        QVERIFY(isInstalledSetuidRoot(QFile::encodeName(program).constData()));
        QVERIFY(readFile(program).startsWith("\177ELF"));
        m_installed = program;
        QCOMPARE(stat(QFile::encodeName(windowProgram()).constData(), &info), 0);
        QCOMPARE(info.st_uid, uid_t(0));
        QCOMPARE(int(info.st_mode & 07777), 0755);
        // The launcher and the window program are all there is to run.
        QStringList runnable;
        for (QDirIterator it(prefix(), QDir::Files | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo file(it.next());
            if (file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
                runnable << file.filePath().mid(prefix().size() + 1);
        }
        runnable.sort();
        QCOMPARE(runnable, QStringList({"bin/ruvanta", "libexec/ruvanta-window"}));
        for (const char *file : {"share/ruvanta/base.png", "share/ruvanta/roads.png",
                                 "share/icons/hicolor/128x128/apps/ruvanta.png",
                                 "share/icons/hicolor/48x48/apps/ruvanta.png"})
            QVERIFY2(QFileInfo(prefix() + "/" + file).isFile(), file);
        QFile desktop(prefix() + "/share/applications/ruvanta.desktop");
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QByteArray entry = desktop.readAll();
        QVERIFY(entry.contains("\nExec=ruvanta\n"));
        QVERIFY(entry.contains("\nIcon=ruvanta\n"));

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
        QVERIFY(m_folder->writeOfflineSettings(m_user));
        // An image-format plugin planted as any user could.
        const QString plugins = m_folder->path() + "/plugins";
        QVERIFY(QDir().mkpath(plugins + "/imageformats"));
        const QString planted = plugins + "/imageformats/" + QFileInfo(RUVANTA_PLANTED_PLUGIN).fileName();
        QVERIFY(QFile::copy(RUVANTA_PLANTED_PLUGIN, planted));
        const QString report = m_folder->home() + "/planted-report";
        QProcessEnvironment environment = m_folder->environment("offscreen");
        environment.insert("QT_PLUGIN_PATH", plugins);
        environment.insert("RUVANTA_PLANT_REPORT", report);
        // What makes GLib and the OpenMP runtime print from their start-up
        // code, before main, in any process that maps them.
        environment.insert("G_DEBUG", "help");
        environment.insert("OMP_DISPLAY_ENV", "TRUE");
        // The C library drops TMPDIR from a set-user-ID start; the window
        // program gets the user's environment whole.
        environment.insert("TMPDIR", m_folder->home());
        const QString output = m_folder->path() + "/output";

        // Held when the launcher splits off the helper, and again as it
        // execs the window program: nothing of the toolkit is mapped, nothing
        // was printed, no planted code ran.
        TracedStart program;
        QVERIFY2(program.start(m_user.wrap({m_installed}), environment, output), qPrintable(program.error()));
        const qint64 pid = program.pid(); // setpriv and the window program run in the launcher's place
        QVERIFY2(program.runTo(TracedStart::Fork, m_installed), qPrintable(program.error()));
        QVERIFY2(toolkitFiles(mappedFiles(pid)).isEmpty(), qPrintable(mappedFiles(pid).join('\n')));
        QVERIFY2(readFile(output).isEmpty(), readFile(output).constData());
        QVERIFY2(program.runTo(TracedStart::Exec, m_installed), qPrintable(program.error()));
        const QStringList launcherFiles = mappedFiles(pid);
        QVERIFY2(launcherFiles.contains(QFileInfo(m_installed).canonicalFilePath()),
                 qPrintable(launcherFiles.join('\n')));
        QVERIFY2(toolkitFiles(launcherFiles).isEmpty(), qPrintable(launcherFiles.join('\n')));
        const qint64 helper = onlyChild(pid);
        QVERIFY(helper > 0);
        QVERIFY2(toolkitFiles(mappedFiles(helper)).isEmpty(), qPrintable(mappedFiles(helper).join('\n')));
        QVERIFY2(readFile(output).isEmpty(), readFile(output).constData());
        QVERIFY(!QFileInfo::exists(report));
        program.release();

        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(pid) || waitsInEventLoop(pid), 120000);
        QVERIFY2(isRunning(pid), readFile(output).constData());
        QCOMPARE(QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid)),
                 QFileInfo(windowProgram()).canonicalFilePath());
        // The variables did reach the window program, which maps GLib and
        // OpenMP: they printed there, after the exec.
        QVERIFY2(readFile(output).contains("Supported debug values"), readFile(output).constData());
        QVERIFY2(readFile(output).contains("OPENMP DISPLAY ENVIRONMENT BEGIN"), readFile(output).constData());
        QVERIFY(readFile(QString("/proc/%1/environ").arg(pid))
                    .split('\0')
                    .contains("TMPDIR=" + QFile::encodeName(m_folder->home())));

        const QMap<QString, QString> window = processStatus(pid);
        QCOMPARE(window.value("Uid"), QString("%1 %1 %1 %1").arg(m_user.uid));
        QCOMPARE(window.value("Gid"), QString("%1 %1 %1 %1").arg(m_user.gid));
        QCOMPARE(window.value("Groups"), QString());
        for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            QVERIFY2(window.value(set) == "0000000000000000", set);
        // The channel, which no program the window starts inherits.
        QVERIFY(descriptorTarget(pid, kWindowChannelDescriptor).startsWith("socket:"));
        QVERIFY(descriptorFlags(pid, kWindowChannelDescriptor) & O_CLOEXEC);

        QCOMPARE(onlyChild(pid), helper);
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

        // The window killed while the test holds a copy of its channel, so
        // the channel does not close: the helper goes all the same, by the
        // parent-death signal the launcher's helper set before the exec.
        const int windowProcess = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
        QVERIFY(windowProcess >= 0);
        const int channel = int(syscall(SYS_pidfd_getfd, windowProcess, kWindowChannelDescriptor, 0));
        close(windowProcess);
        QVERIFY(channel >= 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        const int status = program.wait();
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(helper), 10000);
        close(channel);
    }

    void refusedStartSaysWhatToDo_data()
    {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("rootOwned");
        QTest::addColumn<int>("descriptor");
        QTest::addColumn<bool>("notInstalled");
        QTest::newRow("launcher not set-user-ID") << true << 0755 << true << int(Nothing) << true;
        QTest::newRow("launcher set-user-ID, not root's") << true << 04755 << false << int(Nothing) << true;
        QTest::newRow("window program alone") << false << 0755 << true << int(Nothing) << false;
        QTest::newRow("window program, a pipe on 3") << false << 0755 << true << int(Pipe) << false;
        QTest::newRow("window program, the user's socket pair on 3")
            << false << 0755 << true << int(UsersSocketPair) << false;
    }
    void refusedStartSaysWhatToDo()
    {
        if (m_installed.isEmpty())
            QSKIP("not installed");
        QFETCH(bool, launcher);
        QFETCH(int, mode);
        QFETCH(bool, rootOwned);
        QFETCH(int, descriptor);
        QFETCH(bool, notInstalled);
        // A copy beside the installed launcher finds the same window program.
        const QString program = launcher ? SetuidFolder::copyAs(m_installed, prefix() + "/bin/ruvanta-copy",
                                                                mode_t(mode), rootOwned ? 0 : m_user.uid)
                                         : windowProgram();
        QVERIFY(!program.isEmpty());
        expectRefusal(program, Descriptor3(descriptor),
                      notInstalled ? kNotInstalledMessage : kStartThroughLauncherMessage);
    }

    // Root gets neither a window nor a helper: it is told at once.
    void rootIsRefused_data()
    {
        QTest::addColumn<bool>("launcher");
        QTest::newRow("launcher") << true;
        QTest::newRow("window program") << false;
    }
    void rootIsRefused()
    {
        if (m_installed.isEmpty())
            QSKIP("not installed");
        QFETCH(bool, launcher);
        QProcess refused;
        refused.setProcessEnvironment(m_folder->environment("offscreen"));
        refused.start(launcher ? m_installed : windowProgram(), {});
        QVERIFY(refused.waitForFinished(60000));
        const QByteArray errors = refused.readAllStandardError();
        QVERIFY2(refused.exitStatus() == QProcess::NormalExit && refused.exitCode() == 1, errors.constData());
        QCOMPARE(errors.count(kRootRefusedMessage), 1);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
