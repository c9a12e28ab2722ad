// The Log tab's two logs as their lines reach them: whole, in order and as
// plain text, in batches rather than one edit per line, not laid out while
// the tab is hidden and laid out (and at the bottom) once it is shown, and
// complete in an export made while lines still wait.
#include "grabfolder.h"
#include "logfeed.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "testsettings.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace
{

constexpr int ReportTabIndex = 0;
constexpr int LogTabIndex = 4;

QStringList paragraphs(const QTextDocument *document)
{
    QStringList lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

// Every piece of text in the document carries no link, colour or weight:
// log lines are plain whatever they hold and whatever their severity.
bool allPlain(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.hasProperty(QTextFormat::ForegroundBrush) ||
                format.hasProperty(QTextFormat::FontWeight) ||
                format.hasProperty(QTextFormat::BackgroundBrush))
                return false;
        }
    }
    return true;
}

bool lastLineShown(const QTextEdit *view)
{
    const QRect last = view->cursorRect(QTextCursor(view->document()->lastBlock()));
    return view->viewport()->rect().contains(last.center());
}

QStringList numberedLines(int from, int count)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << QStringLiteral("RCVD ICMP type=11 code=0 SRC=10.77.%1.2 PTTL=%1 PSEQ=%2").arg(i % 30).arg(i);
    return lines;
}

} // namespace

class TestLogFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { settings = std::make_unique<TestSettings>(); }

    void init()
    {
        top = std::make_unique<QWidget>();
        top->resize(900, 600);
        frame = new ReportTabsFrame(top.get());
        frame->resize(900, 600);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    }

    void cleanup() { top.reset(); }

    void linesArriveWholeAndInOrder_data()
    {
        QTest::addColumn<bool>("logTabShown");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("shown");
        for (const bool logTabShown : {true, false}) {
            const char *tab = logTabShown ? "Log tab shown" : "Log tab hidden";
            QTest::addRow("plain lines, %s", tab)
                << logTabShown << QStringList{"Velt trace started", "SENT TCP TTL=1", "1  10.77.1.2 0.4ms"}
                << QStringList{"Velt trace started", "SENT TCP TTL=1", "1  10.77.1.2 0.4ms"};
            // Names and replies from the network never become links or markup.
            QTest::addRow("markup stays text, %s", tab)
                << logTabShown << QStringList{"<a href=\"http://evil/\">x</a> &amp;", "<b>bold</b>"}
                << QStringList{"<a href=\"http://evil/\">x</a> &amp;", "<b>bold</b>"};
            QTest::addRow("line breaks inside a line, %s", tab)
                << logTabShown
                << QStringList{"Only one ASN lookup source may be used\n\t\t\tIgnoring", "next"}
                << QStringList{"Only one ASN lookup source may be used", "\t\t\tIgnoring", "next"};
            // An empty first line of an empty log adds nothing; later ones do.
            QTest::addRow("empty lines, %s", tab)
                << logTabShown << QStringList{"", "x", "", "y"} << QStringList{"x", "", "y"};
            QTest::addRow("a long trace, %s", tab)
                << logTabShown << numberedLines(0, 300) << numberedLines(0, 300);
        }
    }
    void linesArriveWholeAndInOrder()
    {
        QFETCH(bool, logTabShown);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, shown);
        frame->ui->ReportTabs->setCurrentIndex(logTabShown ? LogTabIndex : ReportTabIndex);
        // Some lines go in with one batch, the others with the next.
        const qsizetype half = lines.size() / 2;
        for (qsizetype i = 0; i < half; ++i)
            frame->AppendLogLine(lines[i]);
        QTRY_COMPARE(frame->traceLog->pendingCount() + frame->sessionLog->pendingCount(), 0);
        for (qsizetype i = half; i < lines.size(); ++i)
            frame->AppendLogLine(lines[i]);
        for (QTextEdit *log : {frame->ui->LogTextBrowser, frame->ui->SessionLogTextBrowser}) {
            QTRY_COMPARE(paragraphs(log->document()), shown);
            QVERIFY(allPlain(log->document()));
            QVERIFY(!log->toHtml().contains("<a href"));
        }
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QVERIFY(frame->grab().save(grabFolder() + "/" + QTest::currentDataTag() + ".png"));
    }

    // A burst of lines goes into the document as one edit, not one per line.
    void aBurstIsOneEdit()
    {
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QTextDocument *document = frame->ui->LogTextBrowser->document();
        QSignalSpy edits(document, &QTextDocument::contentsChange);
        const QStringList lines = numberedLines(0, 40);
        for (const QString &line : lines)
            frame->traceLog->append(line);
        QVERIFY(document->isEmpty());
        QCOMPARE(frame->traceLog->pendingCount(), 40);
        QTRY_COMPARE(paragraphs(document), lines);
        QCOMPARE(edits.size(), 1);
    }

    // A log cleared for a new trace shows the last trace's lines until the
    // new trace's first batch takes their place.
    void clearedLogShowsTheLastTraceUntilTheNext()
    {
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QTextDocument *document = frame->ui->LogTextBrowser->document();
        const QStringList last = numberedLines(0, 20);
        for (const QString &line : last)
            frame->traceLog->append(line);
        frame->traceLog->flush();
        frame->traceLog->clear();
        QVERIFY(frame->traceLog->isClearing());
        QCOMPARE(paragraphs(document), last);
        const QStringList next = numberedLines(20, 5);
        for (const QString &line : next)
            frame->traceLog->append(line);
        QCOMPARE(paragraphs(document), last);
        QTRY_COMPARE(paragraphs(document), next);
        QVERIFY(!frame->traceLog->isClearing());
        // Cleared with nothing after it: empty with the batch.
        frame->traceLog->clear();
        QTRY_VERIFY(document->isEmpty());
    }

    // The window's sequence at the end of a trace of a Run: the trace's last
    // lines arrive after its latest batch (or before its first), and the
    // next trace clears the log at once. The trace that ended shows whole,
    // its last lines included, until the next trace's first batch replaces
    // it; the view never shows a trace cut short.
    void endedTraceShowsWhole_data()
    {
        QTest::addColumn<bool>("logTabShown");
        QTest::addColumn<QList<int>>("traceLengths"); // lines of each trace that ends
        QTest::addColumn<int>("inFirstBatch");        // lines of the first trace before its first batch
        QTest::addColumn<int>("nextLines");           // of the trace after them
        for (const bool logTabShown : {true, false}) {
            const char *tab = logTabShown ? "Log tab shown" : "Log tab hidden";
            QTest::addRow("a batch in, more lines, the next trace at once, %s", tab)
                << logTabShown << QList<int>{25} << 10 << 5;
            QTest::addRow("a trace shorter than a batch, %s", tab) << logTabShown << QList<int>{25} << 0 << 5;
        }
        QTest::addRow("three traces within a batch") << true << QList<int>{12, 9, 15} << 0 << 5;
        // The log of a trace stopped before its first line is empty, as an
        // export of it is, once the last trace has shown whole.
        QTest::addRow("the next trace stopped before its first line") << true << QList<int>{25} << 10 << 0;
    }
    void endedTraceShowsWhole()
    {
        QFETCH(bool, logTabShown);
        QFETCH(QList<int>, traceLengths);
        QFETCH(int, inFirstBatch);
        QFETCH(int, nextLines);
        // The user has looked at the tab before.
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        frame->ui->ReportTabs->setCurrentIndex(logTabShown ? LogTabIndex : ReportTabIndex);
        LogFeed *log = frame->traceLog;
        QTextDocument *document = frame->ui->LogTextBrowser->document();
        // The trace before, shown in full.
        for (const QString &line : numberedLines(1000, 20))
            log->append(line);
        log->flush();
        // What the document holds after each edit (an emptied document is
        // filled again before the view paints).
        QList<QStringList> shown;
        connect(document, &QTextDocument::contentsChanged, this, [&] {
            if (!document->isEmpty() && (shown.isEmpty() || shown.last() != paragraphs(document)))
                shown << paragraphs(document);
        });

        QList<QStringList> expected;
        QStringList trace;
        int from = 0;
        for (const int length : traceLengths) {
            log->clear();
            trace = numberedLines(from, length);
            from += length;
            for (qsizetype i = 0; i < inFirstBatch; ++i)
                log->append(trace[i]);
            if (inFirstBatch > 0) {
                QTRY_COMPARE(log->pendingCount(), 0);
                expected << trace.mid(0, inFirstBatch);
            }
            for (qsizetype i = inFirstBatch; i < trace.size(); ++i)
                log->append(trace[i]);
            inFirstBatch = 0;
        }
        expected << trace; // the last trace that ended, whole
        log->clear();
        const QStringList next = numberedLines(from, nextLines);
        for (const QString &line : next)
            log->append(line);
        if (!next.isEmpty())
            expected << next;
        QTRY_COMPARE_WITH_TIMEOUT(paragraphs(document), next.isEmpty() ? QStringList{""} : next,
                                  4 * LogFeed::BatchMs);
        QCOMPARE(shown, expected);
        QCOMPARE(log->isLaidOut(), logTabShown);
    }

    // The trace's log follows its newest lines as long as the user has not
    // scrolled up: at the end of a one-time trace its last line shows, after
    // a Run (with the Log tab shown or hidden meanwhile) as before it.
    void followsTheBottomBeforeAndAfterARun_data()
    {
        QTest::addColumn<bool>("logTabShownDuringRun");
        QTest::newRow("Log tab shown during the Run") << true;
        QTest::newRow("Log tab hidden during the Run") << false;
    }
    void followsTheBottomBeforeAndAfterARun()
    {
        QFETCH(bool, logTabShownDuringRun);
        LogFeed *log = frame->traceLog;
        QTextEdit *view = frame->ui->LogTextBrowser;
        QScrollBar *bar = view->verticalScrollBar();
        int from = 0;
        // As the window traces: the log cleared at the start, flushed at
        // the end of a one-time trace or of a Run's last trace.
        const auto trace = [&](int lines) {
            log->clear();
            for (const QString &line : numberedLines(from, lines))
                log->append(line);
            from += lines;
        };
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        trace(100);
        log->flush();
        QTRY_VERIFY(lastLineShown(view));
        QVERIFY(bar->maximum() > 0);

        frame->ui->ReportTabs->setCurrentIndex(logTabShownDuringRun ? LogTabIndex : ReportTabIndex);
        for (int i = 0; i < 4; ++i) {
            trace(60 + 10 * i);
            // Some traces are longer than a batch.
            if (i % 2)
                QTRY_COMPARE(log->pendingCount(), 0);
        }
        log->flush();
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QTRY_VERIFY(lastLineShown(view));

        trace(100);
        log->flush();
        QTRY_VERIFY(lastLineShown(view));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(frame->grab().save(grabFolder() + "/after-run-" + QTest::currentDataTag() + ".png"));
    }

    // Lines that reach a hidden log are in its document but not laid out;
    // showing the tab lays them out, and a log that was at its bottom shows
    // the newest lines, one scrolled up by the user stays where it was.
    void hiddenLogIsLaidOutWhenShown_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("following the bottom") << true;
        QTest::newRow("scrolled up") << false;
    }
    void hiddenLogIsLaidOutWhenShown()
    {
        QFETCH(bool, atBottom);
        QTextEdit *view = frame->ui->SessionLogTextBrowser;
        QScrollBar *bar = view->verticalScrollBar();
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        for (const QString &line : numberedLines(0, 100))
            frame->AppendLogLine(line);
        frame->FlushLogs();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        if (!atBottom)
            bar->setValue(bar->maximum() / 2);
        const int scrolledTo = bar->value();

        frame->ui->ReportTabs->setCurrentIndex(ReportTabIndex);
        const QStringList later = numberedLines(100, 200);
        for (const QString &line : later)
            frame->AppendLogLine(line);
        QTRY_COMPARE(frame->sessionLog->pendingCount(), 0);
        QCOMPARE(paragraphs(view->document()), numberedLines(0, 300));
        QVERIFY(!frame->sessionLog->isLaidOut());
        QCOMPARE(view->document()->lastBlock().layout()->lineCount(), 0);

        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QVERIFY(frame->sessionLog->isLaidOut());
        // Laid out bit by bit, the last line too in the end.
        QTRY_VERIFY(view->document()->lastBlock().layout()->lineCount() > 0);
        if (atBottom) {
            QTRY_VERIFY(lastLineShown(view));
            QCOMPARE(bar->value(), bar->maximum());
        } else {
            QTRY_VERIFY(bar->maximum() > scrolledTo * 2);
            QCOMPARE(bar->value(), scrolledTo);
            QVERIFY(!lastLineShown(view));
        }
        QVERIFY(frame->grab().save(grabFolder() + "/shown-again-" + QTest::currentDataTag() + ".png"));
    }

    // A log made wider while hidden is laid out for its new width.
    void resizedWhileHidden()
    {
        QTextEdit *view = frame->ui->LogTextBrowser;
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        frame->AppendLogLine(QStringLiteral("first"));
        frame->FlushLogs();
        frame->ui->ReportTabs->setCurrentIndex(ReportTabIndex);
        top->resize(1300, 600);
        frame->resize(1300, 600);
        for (const QString &line : numberedLines(0, 50))
            frame->AppendLogLine(line);
        frame->FlushLogs();
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        QCOMPARE(view->document()->pageSize().width(), qreal(view->viewport()->width()));
        QVERIFY(view->viewport()->width() > 1000);
    }

    // What the tab exports is every line it was given, also lines that were
    // still waiting for their batch; clearing forgets the waiting ones.
    void exportHoldsWaitingLines()
    {
        frame->ui->ReportTabs->setCurrentIndex(LogTabIndex);
        const QStringList lines = numberedLines(0, 30);
        for (qsizetype i = 0; i < 10; ++i)
            frame->AppendLogLine(lines[i]);
        frame->FlushLogs();
        for (qsizetype i = 10; i < lines.size(); ++i)
            frame->AppendLogLine(lines[i]);
        QVERIFY(frame->traceLog->pendingCount() > 0);

        QTemporaryDir dir;
        const QString file = dir.filePath("lastlog.html");
        QCOMPARE(frame->WriteTabExport(LogTabIndex, file), QString());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QTextDocument exported;
        exported.setHtml(QString::fromUtf8(written.readAll()));
        QCOMPARE(paragraphs(&exported), lines);

        frame->traceLog->append(QStringLiteral("waiting"));
        frame->traceLog->clear();
        QCOMPARE(frame->traceLog->pendingCount(), 0);
        frame->FlushLogs();
        QVERIFY(frame->ui->LogTextBrowser->document()->isEmpty());
    }

private:
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<QWidget> top;
    ReportTabsFrame *frame = nullptr;
};

QTEST_MAIN(TestLogFeed)
#include "tst_logfeed.moc"
