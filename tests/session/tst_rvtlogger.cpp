// The daily log file: level gate, line format, day files, concurrent
// writers, and the folders it must not write through.
#include "logfolder.h"
#include "rvtlogger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{

// The logger's clock; tests move it between writes to control the line stamps and the day in the
// file name.
QDateTime fixedNow;
QDateTime fixedClock()
{
    return fixedNow;
}

// Returns an empty string when the file cannot be opened, so a missing file simply compares as
// having no content.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Each test gets a fresh temporary folder from init; cleanup puts the static clock, folder and
// LogLevel back, because all three outlive a single test.
class TestRVTLogger : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // reset deletes the previous test's QTemporaryDir, which removes that folder and its
        // files.
        folder.reset(new QTemporaryDir);
        QVERIFY(folder->isValid());
        Platform::setLogFolder(folder->path());
        RVTLogger::LogLevel = 0;
        fixedNow = QDateTime(QDate(2008, 3, 3), QTime(14, 5, 9));
        RVTLogger::setClock(fixedClock);
    }

    void cleanup()
    {
        RVTLogger::setClock(nullptr);
        Platform::setLogFolder(QString());
        RVTLogger::LogLevel = 0;
    }

    // A line is written when its level is at most LogLevel: 0 with 0 and 6 with 6 are written,
    // while 1 over 0 and 7 over 6 are not.
    void levelGate_data()
    {
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("default level, level 0") << 0 << 0 << true;
        QTest::newRow("default level, level 1") << 0 << 1 << false;
        QTest::newRow("level 6, level 6") << 6 << 6 << true;
        QTest::newRow("level 6, level 7") << 6 << 7 << false;
    }

    void levelGate()
    {
        QFETCH(int, logLevel);
        QFETCH(int, level);
        QFETCH(bool, written);
        RVTLogger::LogLevel = logLevel;
        RVTLogger::WriteToLog(level, QStringLiteral("a line"));
        // A gated line does not even create the file.
        QCOMPARE(QFile::exists(dayFile("20080303")), written);
    }

    // Each line is the TextDate stamp, a tab, the text and a newline that is always added, so a
    // text already ending in a newline leaves an empty line after it.
    void lineFormat()
    {
        RVTLogger::WriteToLog(0, QStringLiteral("Mail: started"));
        RVTLogger::WriteToLog(0, QStringLiteral("ends with a newline\n"));
        const QString stamp = fixedNow.toString(Qt::TextDate);
        QCOMPARE(readAll(dayFile("20080303")),
                 stamp + "\tMail: started\n" + stamp + "\tends with a newline\n\n");
    }

    // Traces are private: the user alone reads the log, whatever the umask,
    // also a day's file an older version made readable to all.
    void fileIsPrivate_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("file left open to all") << true;
    }
    // umask(0) removes any restriction the process would add, so a 0600 result must come from the
    // logger; an existing 0644 file must also be narrowed to 0600.
    void fileIsPrivate()
    {
        QFETCH(bool, existing);
        const QByteArray path = QFile::encodeName(dayFile("20080303"));
        if (existing) {
            QFile file(dayFile("20080303"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            QCOMPARE(::chmod(path.constData(), 0644), 0);
        }
        const mode_t mask = ::umask(0);
        RVTLogger::WriteToLog(0, QStringLiteral("trace of 10.77.1.1"));
        ::umask(mask);
        struct stat info;
        QCOMPARE(::stat(path.constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // The file is chosen from the clock at each write: 23:59:59 on 3 March goes to
    // ruvix20080303.log, and 00:00:01 on 4 March to ruvix20080304.log, one line each.
    void dayBoundary()
    {
        fixedNow = QDateTime(QDate(2008, 3, 3), QTime(23, 59, 59));
        RVTLogger::WriteToLog(0, QStringLiteral("before midnight"));
        fixedNow = QDateTime(QDate(2008, 3, 4), QTime(0, 0, 1));
        RVTLogger::WriteToLog(0, QStringLiteral("after midnight"));
        QVERIFY(readAll(dayFile("20080303")).endsWith("\tbefore midnight\n"));
        QVERIFY(readAll(dayFile("20080304")).endsWith("\tafter midnight\n"));
        QCOMPARE(readAll(dayFile("20080303")).count('\n'), 1);
        QCOMPARE(readAll(dayFile("20080304")).count('\n'), 1);
    }

    // Eight threads write 200 lines of 8000 identical letters each; every one of the 1600 lines
    // must be a stamp, a tab and 8000 copies of a single letter.
    void concurrentWritersNeverInterleave()
    {
        // Lines longer than a pipe buffer, so that only serialisation keeps
        // them whole.
        const int threads = 8;
        const int linesEach = 200;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                // 'a' + t gives a to h for t from 0 to 7, matching the [a-h] class in the pattern
                // below.
                const QString text = QString(8000, QChar('a' + t));
                for (int i = 0; i < linesEach; ++i)
                    RVTLogger::WriteToLog(0, text);
            });
        }
        for (auto &writer : writers)
            writer.join();

        const QStringList lines = readAll(dayFile("20080303")).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), threads * linesEach);
        const QRegularExpression whole(QStringLiteral("^[^\t]+\t([a-h])\\1{7999}$"));
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
    }

    // WriteToLog must return without a file appearing and without failing the test when the folder
    // cannot be created.
    void unwritableFolderIsSilent()
    {
        // A folder that cannot exist: its parent is a regular file (root
        // ignores permission bits, so a read-only folder would not do).
        QFile blocker(folder->filePath("plainfile"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Platform::setLogFolder(folder->filePath("plainfile/logs"));
        RVTLogger::WriteToLog(0, QStringLiteral("lost quietly"));
        QVERIFY(!QFile::exists(folder->filePath("plainfile/logs/ruvix20080303.log")));
    }

    // A missing nested folder is created before the first line is written into it.
    void missingFolderIsCreated()
    {
        Platform::setLogFolder(folder->filePath("state/ruvanta"));
        RVTLogger::WriteToLog(0, QStringLiteral("first line"));
        QVERIFY(readAll(folder->filePath("state/ruvanta/ruvix20080303.log")).endsWith("\tfirst line\n"));
    }

    void symbolicLinkIsNotFollowed()
    {
        const QString victim = folder->filePath("victim");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched");
        file.close();
        // The day's file name is a symbolic link to victim, so following it would overwrite
        // "untouched".
        QVERIFY(QFile::link(victim, dayFile("20080303")));
        RVTLogger::WriteToLog(0, QStringLiteral("must not land in the victim"));
        QCOMPARE(readAll(victim), QStringLiteral("untouched"));
    }

    void namedPipeIsNotWrittenNorWaitedOn()
    {
        QCOMPARE(::mkfifo(QFile::encodeName(dayFile("20080303")).constData(), 0600), 0);
        // A FIFO with no reader blocks a plain blocking open for writing, so the test passes only
        // if this call returns.
        RVTLogger::WriteToLog(0, QStringLiteral("no reader, no hang"));
    }

    // An absolute XDG_STATE_HOME gets "/ruvanta/" appended; a relative one is ignored in favour of
    // ~/.local/state. The variable is restored, or unset, afterwards.
    void defaultFolderFollowsXdgStateHome()
    {
        Platform::setLogFolder(QString());
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/srv/state");
        QCOMPARE(Platform::logFolder(), QStringLiteral("/srv/state/ruvanta/"));
        qputenv("XDG_STATE_HOME", "relative/ignored");
        QCOMPARE(Platform::logFolder(), QDir::homePath() + "/.local/state/ruvanta/");
        if (saved.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", saved);
    }

private:
    // ruvix followed by the yyyymmdd day and .log, inside this test's temporary folder.
    QString dayFile(const char *day) const
    {
        return folder->filePath(QStringLiteral("ruvix%1.log").arg(QLatin1String(day)));
    }

    QScopedPointer<QTemporaryDir> folder;
};

QTEST_GUILESS_MAIN(TestRVTLogger)
#include "tst_rvtlogger.moc"
