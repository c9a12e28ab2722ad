// The mail hand-off through xdg-email: a recording xdg-email first on PATH,
// the real xdg-email with a recording mail program, failures, and the
// capabilities of the programs it starts.
#include "mailhandoff.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

// QVERIFY here returns only from this helper, not from the calling test; a failure is still
// recorded, and the caller goes on. The permissions are set after closing, so a script written
// here is executable before anything runs it.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a record that was never written fails the
    // later comparison rather than this call.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "CapEff:\t0000000000002000" -> the hex value.
quint64 capability(const QByteArray &status, const QByteArray &name)
{
    // Takes the first line that starts with the name and a colon and parses the rest as
    // hexadecimal: "CapEff:\t0000000000002000" skips "CapEff:", trims the tab, and gives 0x2000 =
    // 8192.
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
    // A missing line gives all bits set, which never equals 0 or a single bit, so the comparisons
    // fail.
    return ~0ull;
}

// Owner-writable so that a test can rewrite a script in place, as the failing mailer does.
const QFile::Permissions Executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions Readable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Filled in by the callback of send; done tells "not called yet" apart from a call that reported
// failure.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString error;
};

} // namespace

class TestMailHandOff : public QObject
{
    Q_OBJECT
private slots:
    // The hand-off's private folder outlives the process on purpose; the
    // tests keep theirs inside a folder that goes with the test.
    void initTestCase()
    {
        // Open to all like /tmp: a probe runs as a plain user.
        QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 01777) == 0);
        // QDir::tempPath() reads TMPDIR on Unix, so the attachment folder, the stale-folder sweep
        // and the prefix checks below all work inside scratch.
        qputenv("TMPDIR", scratch.path().toLocal8Bit());
    }
    void init();
    void cleanup();
    void argumentsAndAttachmentOrder_data();
    void argumentsAndAttachmentOrder();
    void failureIsReported_data();
    void failureIsReported();
    void missingProgramIsReported();
    void realXdgEmailReachesTheMailer();
    void attachmentFolderIsPrivate();
    void folderAtTheEnd_data();
    void folderAtTheEnd();
    void staleFoldersAreRemoved();
    void childrenRunWithoutCapabilities();

private:
    // Created with the test object, before initTestCase changes its mode.
    QTemporaryDir scratch;
    // Replaced in every init, data rows included, so each run gets an empty folder and the
    // previous one is deleted.
    std::unique_ptr<QTemporaryDir> dir;
    // PATH as it was before init; cleanup restores it, and the real-program test uses it to reach
    // the installed xdg-email.
    QByteArray path;
    QString bin() const { return dir->path() + "/bin"; }
    void send(const QStringList &files, Outcome &outcome);
};

void TestMailHandOff::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(bin()));
    path = qgetenv("PATH");
    // The per-test bin folder comes first, so a fake xdg-email there is found before any installed
    // one.
    qputenv("PATH", bin().toLocal8Bit() + ":" + path);
}

void TestMailHandOff::cleanup()
{
    // Cleanup runs even after a failed check, so a test that replaced PATH or set MAILER leaves
    // the next test unaffected.
    qputenv("PATH", path);
    qunsetenv("MAILER");
}

void TestMailHandOff::send(const QStringList &files, Outcome &outcome)
{
    // The callback holds outcome by reference; send waits for it below, so outcome outlives the
    // hand-off. A second call fails the test.
    auto done = [&outcome](bool ok, const QString &error) {
        QVERIFY(!outcome.done); // heard once
        outcome = {true, ok, error};
    };
    // One file goes through the single-file entry point; otherwise only the first two files are
    // sent.
    if (files.size() == 1)
        MailSender::SendSingleFileToEmail("Ruvanta trace report.", "  ", files[0], done);
    else
        MailSender::SendDoubleFileToEmail("Ruvanta trace geo route.", "  ", files[0], files[1], done);
    // QTRY_VERIFY keeps the event loop running while it waits, so the callback can arrive; a run
    // that never reports fails after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
}

void TestMailHandOff::argumentsAndAttachmentOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one file") << QStringList{"RVTReport.csv"};
    QTest::newRow("picture then KML") << QStringList{"RVTMap.png", "RVTMap.kml"};
    // Each of these names must reach the program as one unchanged argument, which holds only if
    // nothing splits or expands it on the way.
    QTest::newRow("names a shell would split") << QStringList{"a b; rm -rf x $(id).csv", "'q\".kml"};
}

void TestMailHandOff::argumentsAndAttachmentOrder()
{
    QFETCH(QStringList, names);
    const QString record = dir->path() + "/args";
    // The fake program appends each argument on a line of its own to the record, then copies the
    // file after each --attach to copy1, copy2 and so on, proving every attachment was readable
    // while the program ran.
    writeFile(
        bin() + "/xdg-email",
        QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                "n=0; prev=; for a in \"$@\"; do\n"
                "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp \"$a\" '%2'/copy$n; fi; prev=$a; done\n")
            .arg(record, dir->path())
            .toUtf8(),
        Executable);
    QStringList files;
    for (int i = 0; i < names.size(); ++i) {
        files << dir->path() + "/" + names[i];
        writeFile(files.last(), QByteArray("content ") + QByteArray::number(i), Readable);
    }
    Outcome outcome;
    send(files, outcome);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));

    // For two files the record holds nine lines: --utf8, --subject, the subject, --body, the body,
    // then --attach and a path for each file.
    QStringList expected{"--utf8", "--subject",
                         files.size() == 1 ? "Ruvanta trace report." : "Ruvanta trace geo route.", "--body",
                         "  "};
    for (const QString &file : files)
        expected << "--attach" << file;
    // printf ends every argument with a newline, hence the trailing one.
    QCOMPARE(QString::fromUtf8(readAll(record)), expected.join('\n') + "\n");
    // arguments() must build the very list that was passed; expected[2] is the subject.
    QCOMPARE(expected, MailSender::arguments(expected[2], "  ", files));
    // copy1 must hold "content 0" and copy2 "content 1", so the attachments keep the order of the
    // files.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readAll(dir->path() + QString("/copy%1").arg(i + 1)),
                 QByteArray("content ") + QByteArray::number(i));
}

void TestMailHandOff::failureIsReported_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    // The program's standard error appears in parentheses after the exit status.
    QTest::newRow("exit status")
        << "echo 'xdg-email: no method available for opening' >&2; exit 3"
        << "xdg-email ended with exit status 3 (xdg-email: no method available for opening)";
    // The shell kills itself with SIGKILL: there is no exit status to report.
    QTest::newRow("killed") << "kill -9 $$"
                            << "xdg-email ended abnormally";
}

void TestMailHandOff::failureIsReported()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    writeFile(bin() + "/xdg-email", ("#!/bin/sh\n" + script + "\n").toUtf8(), Executable);
    writeFile(dir->path() + "/f.csv", "x", Readable);
    Outcome outcome;
    send({dir->path() + "/f.csv"}, outcome);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, expected);
}

void TestMailHandOff::missingProgramIsReported()
{
    // The attachment is never written here; the error must be about starting the program.
    qputenv("PATH", bin().toLocal8Bit()); // an empty folder: no xdg-email anywhere
    Outcome outcome;
    send({dir->path() + "/f.csv"}, outcome);
    QVERIFY(!outcome.ok);
    QVERIFY2(outcome.error.startsWith("xdg-email could not be started"), qPrintable(outcome.error));
}

void TestMailHandOff::realXdgEmailReachesTheMailer()
{
    if (QStandardPaths::findExecutable("xdg-email", {"/usr/bin", "/usr/local/bin"}).isEmpty())
        QSKIP("xdg-utils is not installed");
    // Back to the saved PATH: the real xdg-email runs, and the bin folder is no longer searched.
    qputenv("PATH", path); // the real one
    // xdg-email hands the mailto URI to the program MAILER names.
    const QString mailer = dir->path() + "/mailer";
    const QString record = dir->path() + "/uri";
    // The mailer writes its first argument, the URI, to the record without a newline.
    writeFile(mailer, QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(record).toUtf8(), Executable);
    qputenv("MAILER", mailer.toLocal8Bit());
    const QString png = dir->path() + "/RVTMap.png", kml = dir->path() + "/RVTMap.kml";
    writeFile(png, "png", Readable);
    writeFile(kml, "kml", Readable);

    Outcome outcome;
    send({png, kml}, outcome);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    const QUrl uri(QString::fromUtf8(readAll(record)));
    QCOMPARE(uri.scheme(), QString("mailto"));
    const QUrlQuery query(uri);
    QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), QString("Ruvanta trace geo route."));
    QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), QString("  "));
    const QStringList attached = query.allQueryItemValues("attach", QUrl::FullyDecoded);
    // Compared as canonical paths, so a temporary folder reached through a symbolic link still
    // matches.
    QCOMPARE(attached, QStringList({QFileInfo(png).canonicalFilePath(), QFileInfo(kml).canonicalFilePath()}));

    // A mailer that fails makes xdg-email fail.
    writeFile(mailer, "#!/bin/sh\nexit 1\n", Executable);
    Outcome failed;
    send({png}, failed);
    QVERIFY(!failed.ok);
    QVERIFY2(failed.error.startsWith("xdg-email ended with exit status"), qPrintable(failed.error));
}

void TestMailHandOff::attachmentFolderIsPrivate()
{
    const QString folder = MailSender::attachmentFolder();
    QVERIFY(!folder.isEmpty());
    // A second call gives the same path, not a new folder.
    QCOMPARE(MailSender::attachmentFolder(), folder); // one for the process
    const QFileInfo info(folder);
    QVERIFY(info.isDir());
    QVERIFY(!info.isSymLink());
    QCOMPARE(info.ownerId(), uint(geteuid()));
    // No group or other permission bit may be set.
    QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(folder.startsWith(QDir::tempPath() + "/ruvanta-mail-"));
}

void TestMailHandOff::folderAtTheEnd_data()
{
    QTest::addColumn<QString>("mailer"); // script of xdg-email; empty: nothing is sent
    QTest::addColumn<bool>("kept");
    // The folder stays only after a successful hand-off: not after no hand-off, nor after a failed
    // one.
    QTest::newRow("nothing handed over") << "" << false;
    QTest::newRow("hand-off failed") << "exit 3" << false;
    QTest::newRow("handed over") << "exit 0" << true;
}

void TestMailHandOff::folderAtTheEnd()
{
    QFETCH(QString, mailer);
    QFETCH(bool, kept);
    // With an empty script the program is only the shebang line.
    writeFile(bin() + "/xdg-email", ("#!/bin/sh\n" + mailer + "\n").toUtf8(), Executable);
    QProcess probe;
    // The probe gets "send" only for rows with a script; its standard output must be the folder
    // path. Checking after it has exited shows what is left once its process ends.
    probe.start(MAILFOLDERPROBE, mailer.isEmpty() ? QStringList() : QStringList{"send"});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitCode(), 0);
    const QString folder = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
    QVERIFY(folder.startsWith(QDir::tempPath() + "/ruvanta-mail-"));
    QCOMPARE(QFileInfo::exists(folder), kept);
    // A kept folder is removed here, since the hand-off leaves it behind.
    if (kept)
        QDir(folder).removeRecursively();
}

void TestMailHandOff::staleFoldersAreRemoved()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    const QString temp = QDir::tempPath() + "/";
    // The file is written before the times are set, since creating it changes the folder's
    // modification time.
    const auto make = [](const QString &path, const QDateTime &changed) {
        QVERIFY(QDir().mkpath(path));
        writeFile(path + "/RVTReport.csv", "x", Readable);
        const timeval times[2] = {{time_t(changed.toSecsSinceEpoch()), 0},
                                  {time_t(changed.toSecsSinceEpoch()), 0}};
        QVERIFY(::utimes(QFile::encodeName(path).constData(), times) == 0);
    };
    // Cases: an old folder with the prefix is removed; one an hour old stays; an old folder
    // without the prefix stays; and a link with the prefix to an old folder elsewhere stays a
    // link, its target untouched.
    make(temp + "ruvanta-mail-old", now.addDays(-2));
    make(temp + "ruvanta-mail-new", now.addSecs(-3600));
    make(temp + "other-old", now.addDays(-2));
    make(elsewhere.path() + "/target", now.addDays(-2));
    QVERIFY(QFile::link(elsewhere.path() + "/target", temp + "ruvanta-mail-link"));
    // Only root can give a folder to another owner; a folder not owned by this user must stay even
    // when old.
    const bool root = ::geteuid() == 0;
    if (root) {
        make(temp + "ruvanta-mail-nobody", now.addDays(-2));
        QVERIFY(::chown(QFile::encodeName(temp + "ruvanta-mail-nobody").constData(), 65534, 65534) == 0);
    }

    // Cutoff one day back: two days old falls before it, one hour old after it.
    MailSender::removeStaleFolders(now.addDays(-1));
    QVERIFY(!QFileInfo::exists(temp + "ruvanta-mail-old"));
    QVERIFY(QFileInfo::exists(temp + "ruvanta-mail-new/RVTReport.csv"));
    QVERIFY(QFileInfo::exists(temp + "other-old/RVTReport.csv"));
    QVERIFY(QFileInfo::exists(elsewhere.path() + "/target/RVTReport.csv"));
    QVERIFY(QFileInfo(temp + "ruvanta-mail-link").isSymLink());
    if (root)
        QVERIFY(QFileInfo::exists(temp + "ruvanta-mail-nobody/RVTReport.csv"));

    for (const char *name : {"ruvanta-mail-new", "other-old", "ruvanta-mail-nobody"})
        QDir(temp + name).removeRecursively();
    QFile::remove(temp + "ruvanta-mail-link");
}

void TestMailHandOff::childrenRunWithoutCapabilities()
{
    if (geteuid() != 0)
        QSKIP("needs root to become a plain user that keeps CAP_NET_RAW");
    // Everything the plain user touches must be reachable for it.
    QVERIFY(QFile::setPermissions(dir->path(), Executable | QFile::WriteGroup | QFile::WriteOther));
    QVERIFY(QFile::setPermissions(bin(), Executable));
    const QString statusOfMail = dir->path() + "/mail-status";
    // The fake program records the capability lines of its own /proc status.
    writeFile(bin() + "/xdg-email",
              QString("#!/bin/sh\ngrep '^Cap' /proc/self/status > '%1'\n").arg(statusOfMail).toUtf8(),
              Executable);
    writeFile(dir->path() + "/f.csv", "x", Readable);
    const QString statusOfPlain = dir->path() + "/plain-status";

    QProcess probe;
    // The probe gets a user ID, the attachment, and the file where its control child records its
    // status.
    probe.start(MAILCAPPROBE, {"65534", dir->path() + "/f.csv", statusOfPlain});
    QVERIFY(probe.waitForFinished(60000));
    QVERIFY2(probe.exitCode() == 0,
             qPrintable(
                 QString("exit %1: %2").arg(probe.exitCode()).arg(QString::fromLocal8Bit(probe.readAll()))));
    // Bit 13 is CAP_NET_RAW, 0x2000.
    const quint64 netRaw = 1ull << 13;
    // The control child kept the capability through the ambient set...
    const QByteArray plain = readAll(statusOfPlain);
    // Exactly that bit, nothing more.
    QCOMPARE(capability(plain, "CapEff"), netRaw);
    // ...the mail program has none at all.
    const QByteArray mail = readAll(statusOfMail);
    // Effective, permitted, inheritable and ambient sets must all be empty.
    QCOMPARE(capability(mail, "CapEff"), 0ull);
    QCOMPARE(capability(mail, "CapPrm"), 0ull);
    QCOMPARE(capability(mail, "CapInh"), 0ull);
    QCOMPARE(capability(mail, "CapAmb"), 0ull);
}

QTEST_MAIN(TestMailHandOff)
#include "tst_mailhandoff.moc"
