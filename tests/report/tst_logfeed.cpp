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
        const auto lastLineShown = [view]() {
            const QRect last = view->cursorRect(QTextCursor(view->document()->lastBlock()));
            return view->viewport()->rect().contains(last.center());
        };
        if (atBottom) {
            QTRY_VERIFY(lastLineShown());
            QCOMPARE(bar->value(), bar->maximum());
        } else {
            QTRY_VERIFY(bar->maximum() > scrolledTo * 2);
            QCOMPARE(bar->value(), scrolledTo);
            QVERIFY(!lastLineShown());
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
