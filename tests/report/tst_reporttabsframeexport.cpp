// The report frame's Export, Print and Export to E-Mail actions on a frame
// of its own: files written per tab, the export dialog, PDF pages checked
// with poppler's tools, and the hand-off to a recording xdg-email.
#include "exportfilewriter.h"
#include "exportfixtures.h"
#include "latencygraphview.h"
#include "logfolder.h"
#include "mailhandoff.h"
#include "mapfixture.h"
#include "qmaprouter.h"
#include "reporttabsframe.h"
#include "testsettings.h"
#include "ui_reporttabsframe.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

namespace
{

// Runs a program and returns its standard output. It gives an empty string if the program cannot
// start, does not finish within 60 seconds, or exits with a nonzero code, so callers get empty
// output instead of a hang.
QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// "WxH" of every page, from pdfinfo.
QStringList pageSizes(const QString &pdf)
{
    // pdfinfo prints per-page size lines only when a page range is given; pages 1 to 100 covers
    // every PDF these tests print.
    const QString info = run("pdfinfo", {"-f", "1", "-l", "100", pdf});
    QStringList sizes;
    // Each match captures the width and height in points, and both are rounded: an A4 page
    // reported as "595.276 x 841.89" becomes "595x842".
    static const QRegularExpression line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    auto it = line.globalMatch(info);
    while (it.hasNext()) {
        const auto m = it.next();
        sizes << QString("%1x%2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()));
    }
    return sizes;
}

bool landscape(const QString &size)
{
    // Expects a "WxH" string as made by pageSizes; the page counts as landscape only when the
    // width is strictly greater than the height.
    const QStringList wh = size.split('x');
    return wh[0].toInt() > wh[1].toInt();
}

QImage renderPage(const QString &pdf, int page, const QString &folder)
{
    // With -singlefile, pdftoppm writes stem.png with no page suffix, rendering only the chosen
    // page at 50 dpi. If the tool fails, the returned image is null.
    const QString stem = folder + QString("/page%1").arg(page);
    run("pdftoppm", {"-png", "-r", "50", "-f", QString::number(page), "-l", QString::number(page),
                     "-singlefile", pdf, stem});
    return QImage(stem + ".png");
}

// QVERIFY inside this void helper only returns from the helper; the failure is still recorded
// against the running test.
void writeScript(const QString &path, const QString &body)
{
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The shebang is prepended so the file runs as a shell script when found on PATH.
    script.write(("#!/bin/sh\n" + body).toUtf8());
    script.close();
    // The owner-only execute bit lets the file run as a program found on PATH.
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so it fails any comparison with
    // expected content.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Answers the export dialog with a file name and a message box with a
// button, whenever they come up, as a user would.
class DialogAnswerer : public QObject
{
public:
    // The dialogs run their own modal event loops and block the code that opened them, so a 10 ms
    // timer keeps polling from inside those loops to answer whatever is modal.
    explicit DialogAnswerer(const QString &fileName, QMessageBox::StandardButton button = QMessageBox::Ok)
        : fileName(fileName), button(button)
    {
        connect(&timer, &QTimer::timeout, this, &DialogAnswerer::answer);
        timer.start(10);
    }

    // These record what the answerer saw: the file dialog's folder and title, and the text of each
    // message box.
    QString dialogFolder, dialogTitle;
    QStringList messages;

private:
    void answer()
    {
        // A modal widget already answered is skipped, so each dialog is handled once. last is a
        // QPointer, so it becomes null when its dialog is deleted and never matches a later one.
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == last)
            return;
        last = modal;
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialogFolder = dialog->directory().absolutePath();
            dialogTitle = dialog->windowTitle();
            // The name field is found by its object name, and the file name is typed in as a user
            // would.
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(fileName);
            // accept is queued so this timer slot returns before the dialog's exec loop finishes.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages << box->text();
            // The message text is recorded before the chosen button is clicked through a queued
            // call, again so the slot returns first.
            QMetaObject::invokeMethod(box->button(button), "click", Qt::QueuedConnection);
        }
    }

    QString fileName;
    QMessageBox::StandardButton button;
    QTimer timer;
    QPointer<QWidget> last;
};

} // namespace

class TestReportTabsFrameExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesEveryTab();
    void geoExportWithoutMap();
    void geoExportOfLocatedRoute();
    void kmlActionWithoutRouteSaysSo();
    void kmlActionOpensOrOffersToSave_data();
    void kmlActionOpensOrOffersToSave();
    void exportProposesTabAndTarget_data();
    void exportProposesTabAndTarget();
    void exportDialogAppendsExtensionAndAsksBeforeReplacing();
    void failedExportIsShown();
    void printReportIsOneJobChartThenTable();
    void printReportRestoresMirroredChoice();
    void printOtherTabs_data();
    void printOtherTabs();
    void mailHandsOffTabFiles_data();
    void mailHandsOffTabFiles();
    void mailFailureIsShownAndLogged();

private:
    std::unique_ptr<TestSettings> settings;
    // A new temporary folder is made for each test; logs and scratch last for the whole run.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QTemporaryDir> logs;
    std::unique_ptr<QTemporaryDir> scratch;
    // The frame has no parent and is owned here; cleanup destroys it.
    std::unique_ptr<ReportTabsFrame> frame;
    // PATH as it was at start. Tests that put a fake xdg-open or xdg-email first on PATH rely on
    // cleanup restoring it, so the fake does not leak into later tests.
    QByteArray path;

    QString pdf(const QString &name) const { return dir->path() + "/" + name + ".pdf"; }
    void printTo(int tab, const QString &file, QPageLayout::Orientation orientation = QPageLayout::Portrait);
    QMessageBox *shownMessage() const;
};

void TestReportTabsFrameExport::initTestCase()
{
    // The mail hand-off's private folder outlives the process on purpose;
    // the test keeps it inside a folder that goes with the test.
    scratch = std::make_unique<QTemporaryDir>();
    // TMPDIR is set before settings, logs or frames are created, so any temporary path made later
    // falls under scratch.
    qputenv("TMPDIR", scratch->path().toLocal8Bit());
    settings = std::make_unique<TestSettings>();
    logs = std::make_unique<QTemporaryDir>();
    Platform::setLogFolder(logs->path());
    path = qgetenv("PATH");
    // Skipping in initTestCase skips every test in the class, since they all use the poppler
    // tools.
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        QSKIP("poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed");
}

void TestReportTabsFrameExport::init()
{
    dir = std::make_unique<QTemporaryDir>();
    frame = std::make_unique<ReportTabsFrame>(nullptr);
    frame->resize(900, 700);
    // The report tree is filled from the Trace fixture, and the chart titles are set directly;
    // exports and prints read them from these fields.
    fillTree(*frame->ui->TraceReportTree, Trace);
    frame->chartTitleLine1 = "Trace to example.com (93.184.216.34)";
    frame->chartTitleLine2 = "Began 2026-12-12 10:00:00 UTC";
    // One statistics row with eight cells, one for each column header expected in the stats CSV in
    // writesEveryTab.
    auto *stat = new QTreeWidgetItem(frame->ui->StatTreeWidget);
    const QStringList cells = {"10.0.0.1", "example.com", "TCP",      "9",
                               "88.10",    "10:00:00",    "10:00:09", "None"};
    for (int c = 0; c < cells.size(); ++c)
        stat->setText(c, cells[c]);
    // The angle brackets are escaped in the HTML, so the export must keep them escaped and a print
    // must show them as literal text.
    frame->ui->LogTextBrowser->setHtml("<p>Trace <b>started</b> &lt;now&gt;</p>");
}

void TestReportTabsFrameExport::cleanup()
{
    // The frame is destroyed before PATH is restored.
    frame.reset();
    qputenv("PATH", path);
}

QMessageBox *TestReportTabsFrameExport::shownMessage() const
{
    // Message boxes are found as children of the frame; the last one found is taken, or null when
    // none has been created.
    const auto boxes = frame->findChildren<QMessageBox *>();
    return boxes.isEmpty() ? nullptr : boxes.last();
}

void TestReportTabsFrameExport::writesEveryTab()
{
    const QString base = dir->path() + "/out";
    // WriteTabExport returns an empty string on success. The tab index chooses the content and the
    // file extension chooses the format.
    QCOMPARE(frame->WriteTabExport(0, base + ".csv"), QString());
    QCOMPARE(readAll(base + ".csv"), TraceCsv);

    QCOMPARE(frame->WriteTabExport(1, base + ".html"), QString());
    QVERIFY(readAll(base + ".html").contains("There is no synopsis data."));

    QCOMPARE(frame->WriteTabExport(2, base + ".png"), QString());
    const QImage chart(base + ".png");
    QCOMPARE(chart.width(), 800);
    // The chart image is 800 pixels wide and taller than 607 pixels, and it has more than three
    // colours, so it is a real drawing and not a blank fill.
    QVERIFY(chart.height() > 607);
    QVERIFY(colours(chart, chart.rect()) > 3);

    QCOMPARE(frame->WriteTabExport(4, base + ".log.html"), QString());
    const QString log = readAll(base + ".log.html");
    QVERIFY(log.contains("&lt;now&gt;"));
    QVERIFY(log.contains("started"));

    // The CSV header row comes from the statistics tree's column headers, followed by the single
    // row added in init.
    QCOMPARE(frame->WriteTabExport(5, base + ".stats.csv"), QString());
    QCOMPARE(readAll(base + ".stats.csv"),
             QString("Source,Target,Protocol,Distance,Avg Latency,Trace Began,Trace Ended,Filters\n"
                     "10.0.0.1,example.com,TCP,9,88.10,10:00:00,10:00:09,None\n"));
}

void TestReportTabsFrameExport::geoExportWithoutMap()
{
    // Geolocation off: the message on white, and no route for the KML.
    const QString png = dir->path() + "/map.png";
    // With geolocation off, the image is the disabled-map text on a canvas twice the size of the
    // text's bounding box in each dimension.
    QCOMPARE(frame->WriteTabExport(3, png), QString());
    const QImage image(png);
    const QRect r = QFontMetrics(QGuiApplication::font()).boundingRect(frame->ui->DisabledMapLabel->text());
    QCOMPARE(image.size(), QSize(2 * r.width(), 2 * r.height()));
    QVERIFY(darkPixels(image, image.rect()) > 100);

    const QString kml = dir->path() + "/map.KML";
    // The upper-case .KML extension still selects KML. With no route, an empty file is written and
    // the call still reports success.
    QCOMPARE(frame->WriteTabExport(3, kml), QString());
    QVERIFY(QFileInfo::exists(kml));
    QCOMPARE(QFileInfo(kml).size(), 0);
}

void TestReportTabsFrameExport::geoExportOfLocatedRoute()
{
    MapFixture layers;
    QVERIFY(layers.isValid());
    FakeRouteSource source;
    // The place name contains & and <, and the first host contains a CDATA terminator, so the
    // parse below fails unless the KML is escaped properly.
    source.places.insert("10.0.0.1", {-10, 20, "Country", "State", "<First & City>"});
    source.places.insert("10.0.0.2", {30, 10, "Country", "State", "Second"});
    QMapRouter *map = frame->ui->MapFrame;
    map->SetRouteSource(&source);
    // The map was never shown, so nothing is composed yet: the export
    // composes it.
    map->ToggleGeoActive(true);
    QVERIFY(map->Composite().isNull());
    frame->ui->DisabledMapLabel->hide();
    frame->attributionLabel->setText("Geocoding courtesy of Nedrik");
    map->BeginRoute(1, "10.0.0.1", "]]></name><x>", 64500);
    map->EndRoute(2, "10.0.0.2", "b.example", 64501);
    QVERIFY(map->isRouteLocated());

    const QString kml = dir->path() + "/route.kml";
    QCOMPARE(frame->WriteTabExport(3, kml), QString());
    QXmlStreamReader reader(readAll(kml));
    int placemarks = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Placemark")
            ++placemarks;
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // At least two placemarks are expected, one for each located hop.
    QVERIFY(placemarks >= 2);

    const QString png = dir->path() + "/route.png";
    QCOMPARE(frame->WriteTabExport(3, png), QString());
    const QImage image(png);
    const QFontMetrics fm(QGuiApplication::font());
    // H is the height of both title lines plus 5, and the image adds H + H/2 rows above the map.
    // For example, with two 15-pixel lines, H = 35 and H/2 = 17, giving 52 extra rows.
    const int H = fm.boundingRect(frame->chartTitleLine1).height() +
                  fm.boundingRect(frame->chartTitleLine2).height() + 5;
    const QSize full = map->GetMapImage().size();
    QCOMPARE(image.size(), QSize(full.width(), full.height() + H + H / 2));
    // Titles above, credit in the map's corner, the map itself below.
    QVERIFY(darkPixels(image, QRect(0, 0, 400, H)) > 20);
    QVERIFY(darkPixels(image, QRect(0, H + H / 2, 250, 20)) > 30);
    // The bottom-right pixel matches the map image, so the map is copied below the header
    // unscaled.
    QCOMPARE(image.pixelColor(full.width() - 10, full.height() + H + H / 2 - 10),
             map->GetMapImage().pixelColor(full.width() - 10, full.height() - 10));
    // The map is switched off and detached from the source before the local source is destroyed at
    // the end of this slot.
    map->ToggleGeoActive(false);
    map->SetRouteSource(nullptr);
}

void TestReportTabsFrameExport::kmlActionWithoutRouteSaysSo()
{
    // With no located route, the handler only shows a message and writes nothing to the attachment
    // folder.
    frame->kmlexporthandler();
    QVERIFY(shownMessage());
    QCOMPARE(shownMessage()->text(), QString("There is no located route on the map to export."));
    QVERIFY(!QFileInfo::exists(MailSender::attachmentFolder() + "/rvtresult.kml"));
}

void TestReportTabsFrameExport::kmlActionOpensOrOffersToSave_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("opens");
    // This fake opener writes its first argument to a file named "opened" beside the script.
    QTest::newRow("a program for KML") << "echo \"$1\" > \"$(dirname \"$0\")/opened\"\n" << true;
    // This fake opener fails as if no program handles KML, with exit status 3.
    QTest::newRow("nothing for KML") << "echo 'xdg-open: no method available for opening' >&2\nexit 3\n"
                                     << false;
}

// The route goes to the desktop's program for KML; when there is none, the
// user is asked and the route is saved where the user says.
void TestReportTabsFrameExport::kmlActionOpensOrOffersToSave()
{
    QFETCH(QString, opener);
    QFETCH(bool, opens);
    const QString bin = dir->path() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    writeScript(bin + "/xdg-open", opener);
    // The script folder goes first on PATH so this xdg-open is found before any real one.
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);

    MapFixture layers;
    QVERIFY(layers.isValid());
    FakeRouteSource source;
    source.places.insert("62.115.42.118", {8.68, 50.11, "Germany", "Hesse", "Frankfurt am Main"});
    source.places.insert("93.184.216.34", {-74.0, 40.71, "United States", "New York", "New York"});
    QMapRouter *map = frame->ui->MapFrame;
    map->SetRouteSource(&source);
    map->ToggleGeoActive(true);
    map->BeginRoute(3, "62.115.42.118", "core.example.net", 64500);
    map->EndRoute(5, "93.184.216.34", "", 0);
    QVERIFY(map->isRouteLocated());
    frame->tracedTarget = "www.example.com";

    const QString saved = dir->path() + "/saved route.kml";
    // The answerer is created before the handler runs, because the handler may block in a modal
    // dialog; it answers Save on the question and types the saved path into the file dialog.
    DialogAnswerer answerer(saved, QMessageBox::Save);
    const QString privateFile = MailSender::attachmentFolder() + "/rvtresult.kml";
    frame->kmlexporthandler();
    if (opens) {
        // The opener runs as a separate process, so the test polls for its output file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bin + "/opened"), 30000);
        // The opener receives the private copy of the route as a file URL.
        QCOMPARE(readAll(bin + "/opened").trimmed(), QUrl::fromLocalFile(privateFile).toString());
        QVERIFY(readAll(privateFile).contains("93.184.216.34"));
        // The 200 ms wait gives any message box time to appear before checking that none did.
        QTest::qWait(200); // no box follows a program that opened it
        QCOMPARE(answerer.messages, QStringList());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(saved), 30000);
        QCOMPARE(
            answerer.messages,
            QStringList{"No program could open the route (a KML file): do you want to save it instead?"});
        QCOMPARE(answerer.dialogTitle, QString("Save Route As"));
        QVERIFY(readAll(saved).contains("<Placemark>"));
        QVERIFY(readAll(saved).contains("62.115.42.118"));
        // After saving elsewhere, the private copy is removed.
        QVERIFY(!QFileInfo::exists(privateFile)); // nothing left behind
    }
    map->ToggleGeoActive(false);
    map->SetRouteSource(nullptr);
}

void TestReportTabsFrameExport::exportProposesTabAndTarget_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("report") << 0 << "www.example.com"
                            << "Report-www.example.com.csv";
    QTest::newRow("synopsis keeps its name") << 1 << "www.example.com"
                                             << "synopsis.html";
    QTest::newRow("charts") << 2 << "www.example.com"
                            << "Charts-www.example.com.png";
    QTest::newRow("geo, url target") << 3 << "http://www.example.com:8080/a"
                                     << "Geo-http___www.example.com_8080_a.png";
    QTest::newRow("stats, no trace yet") << 5 << ""
                                         << "Stats.csv";
}

void TestReportTabsFrameExport::exportProposesTabAndTarget()
{
    QFETCH(int, tab);
    QFETCH(QString, target);
    QFETCH(QString, proposed);
    frame->tracedTarget = target;
    frame->ui->ReportTabs->setCurrentIndex(tab);
    QString shownName;
    // A zero-delay timer runs inside the dialog's event loop once exportactionhandler has opened
    // it. QTRY waits until the dialog is modal, and reject ensures nothing is written.
    QTimer::singleShot(0, this, [&shownName] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        shownName = dialog->findChild<QLineEdit *>("fileNameEdit")->text();
        dialog->reject();
    });
    frame->exportactionhandler();
    QCOMPARE(shownName, proposed);
}

void TestReportTabsFrameExport::exportDialogAppendsExtensionAndAsksBeforeReplacing()
{
    QDir::setCurrent(dir->path());
    ExportFileWriter::enterFirstExportFolder(); // the first-folder rule has its own test
    // The current folder is set again after enterFirstExportFolder, so the dialog starts in dir
    // whatever that call changed.
    QDir::setCurrent(dir->path());
    frame->ui->ReportTabs->setCurrentIndex(0);
    {
        // The answerer is scoped so its timer stops before the next export starts.
        DialogAnswerer user("trace");
        frame->exportactionhandler();
        QCOMPARE(user.dialogTitle, QString("Save Report As"));
        QCOMPARE(QDir(user.dialogFolder).canonicalPath(), QDir(dir->path()).canonicalPath());
        QVERIFY(user.messages.isEmpty());
    }
    // The typed name "trace" gets the .csv extension from the Report tab.
    QCOMPARE(readAll(dir->path() + "/trace.csv"), TraceCsv);

    // The same name again: trace.csv exists, and the dialog only saw
    // "trace". Declining keeps the file.
    QFile existing(dir->path() + "/trace.csv");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine\n");
    existing.close();
    // Answering No to the replace question must leave the user's file untouched.
    DialogAnswerer user("trace", QMessageBox::No);
    frame->exportactionhandler();
    QCOMPARE(user.messages.size(), 1);
    // The question names the file with its extension added, not just the typed name.
    QVERIFY2(user.messages[0].contains("trace.csv"), qPrintable(user.messages[0]));
    QCOMPARE(readAll(dir->path() + "/trace.csv"), QString("mine\n"));
}

void TestReportTabsFrameExport::failedExportIsShown()
{
    // plain is a regular file, so the path plain/stats.csv puts a file where a folder is needed,
    // and the write must fail.
    const QString plain = dir->path() + "/plain";
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QDir::setCurrent(dir->path());
    ExportFileWriter::enterFirstExportFolder();
    frame->ui->ReportTabs->setCurrentIndex(5);
    // Typed straight into the name field, as a user might.
    {
        // The answerer is destroyed at the end of this scope, so the failure box stays open for
        // the checks below to read.
        DialogAnswerer user(plain + "/stats.csv"); // gone before the failure message is read
        frame->exportactionhandler();
    }
    QVERIFY(!QFileInfo::exists(plain + "/stats.csv"));
    QTRY_VERIFY(shownMessage());
    QVERIFY2(shownMessage()->text().contains(plain + "/stats.csv"), qPrintable(shownMessage()->text()));
    QVERIFY2(shownMessage()->text().contains("directory", Qt::CaseInsensitive),
             qPrintable(shownMessage()->text()));
}

void TestReportTabsFrameExport::printTo(int tab, const QString &file, QPageLayout::Orientation orientation)
{
    // ScreenResolution sets the printer's resolution. The output is a PDF file on A4 in the
    // requested orientation.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    frame->PrintTab(tab, printer);
    // PrintTab may change the orientation of pages it prints, but the printer must end with the
    // orientation it was given.
    QCOMPARE(printer.pageLayout().orientation(), orientation);
}

void TestReportTabsFrameExport::printReportIsOneJobChartThenTable()
{
    // Hops 9 to 79 add 71 rows, so the table spans at least two portrait pages after the landscape
    // chart page.
    QList<Hop> many = Trace;
    for (int hop = 9; hop < 80; ++hop)
        many.append({hop, QString("10.1.0.%1").arg(hop), QString("r%1.example").arg(hop), 64500, "NET", 0});
    frame->ui->TraceReportTree->clear();
    fillTree(*frame->ui->TraceReportTree, many);
    printTo(0, pdf("report"));

    const QStringList sizes = pageSizes(pdf("report"));
    QVERIFY2(sizes.size() >= 3, qPrintable(sizes.join(' '))); // chart, and a table of two pages at least
    QVERIFY(landscape(sizes[0]));
    for (int i = 1; i < sizes.size(); ++i)
        QVERIFY2(!landscape(sizes[i]), qPrintable(sizes.join(' ')));

    // -layout keeps the table's columns on one line, and "-" sends the text to standard output for
    // run to capture.
    const QString text = run("pdftotext", {"-layout", pdf("report"), "-"});
    QVERIFY(text.contains("Trace to example.com (93.184.216.34)"));
    QVERIFY(text.contains("No reply packets received from TTLs 4 through 6"));
    QVERIFY(text.contains("r79.example"));
    QVERIFY(text.contains("Network Name"));

    const QImage chartPage = renderPage(pdf("report"), 1, dir->path());
    QVERIFY(!chartPage.isNull());
    QVERIFY(colours(chartPage, chartPage.rect()) > 3);
    const QImage tablePage = renderPage(pdf("report"), 2, dir->path());
    QVERIFY(darkPixels(tablePage, tablePage.rect()) > 500);
    // The titles stand inside the page, not over its top edge.
    QVERIFY(darkPixels(chartPage, QRect(0, 0, chartPage.width(), chartPage.height() / 8)) > 20);
    // The rendered page is saved beside the PDFs for looking at by hand.
    chartPage.save(dir->path() + "/look-chart.png");
}

void TestReportTabsFrameExport::printReportRestoresMirroredChoice()
{
    // Bars, mirrored, then stairs: the mirrored choice is kept for bars.
    frame->ui->BarsRadioButton->setChecked(true);
    // The mirrored box is checked while bars is chosen, so the choice is stored before switching
    // to stairs.
    frame->ui->MirroredCheckBox->setChecked(true);
    frame->ui->StairsRadioButton->setChecked(true);
    frame->ui->LabelsCheckBox->setChecked(true);
    LatencyGraphView *chart = frame->ui->LatGraphView;
    QCOMPARE(chart->graphStyle(), int(LatencyGraphView::StairsStyle));
    // Printing in landscape from the stairs style must leave the chart as it was.
    printTo(0, pdf("mirror"), QPageLayout::Landscape);
    QCOMPARE(chart->graphStyle(), int(LatencyGraphView::StairsStyle));
    QVERIFY(chart->isMirroredForBars());
    frame->ui->BarsRadioButton->setChecked(true);
    QVERIFY(chart->isMirrored());

    // Printed from the bar style it comes back mirrored too.
    printTo(0, pdf("mirror2"));
    QCOMPARE(chart->graphStyle(), int(LatencyGraphView::BarStyle));
    QVERIFY(chart->isMirrored());
}

void TestReportTabsFrameExport::printOtherTabs_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("picture");

    QTest::newRow("synopsis") << 1 << "There is no synopsis data." << false;
    QTest::newRow("charts") << 2 << "Began 2026-12-12 10:00:00 UTC" << true;
    QTest::newRow("geo off") << 3 << "Geocoding features are disabled." << false;
    QTest::newRow("log") << 4 << "Trace started <now>" << false;
    QTest::newRow("statistics") << 5 << "example.com" << false;
}

void TestReportTabsFrameExport::printOtherTabs()
{
    QFETCH(int, tab);
    QFETCH(QString, text);
    QFETCH(bool, picture);
    const QString file = pdf(QString("tab%1").arg(tab));
    printTo(tab, file);
    const QStringList sizes = pageSizes(file);
    // Each of these tabs prints exactly one portrait page.
    QCOMPARE(sizes.size(), 1);
    QVERIFY(!landscape(sizes[0]));
    // simplified collapses line breaks and runs of spaces, so a wrapped line still matches the
    // expected text.
    const QString printed = run("pdftotext", {file, "-"}).simplified();
    QVERIFY2(printed.contains(text), qPrintable(printed));
    const QImage page = renderPage(file, 1, dir->path());
    QVERIFY(darkPixels(page, page.rect()) > 20);
    // Only the chart row is required to have more than three colours; the others are mostly text.
    if (picture)
        QVERIFY(colours(page, page.rect()) > 3);
    page.save(dir->path() + QString("/look-tab%1.png").arg(tab));
}

void TestReportTabsFrameExport::mailHandsOffTabFiles_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QStringList>("files");

    // Each tab has its own subject line and attachment names; the geo tab sends both a PNG and a
    // KML file.
    QTest::newRow("report") << 0 << "Ruvanta trace report." << QStringList{"RVTReport.csv"};
    QTest::newRow("synopsis") << 1 << "Ruvanta target synopsis." << QStringList{"RVTSynopsis.html"};
    QTest::newRow("charts") << 2 << "Ruvanta trace chart." << QStringList{"RVTGraph.png"};
    QTest::newRow("geo") << 3 << "Ruvanta trace geo route." << QStringList{"RVTMap.png", "RVTMap.kml"};
    QTest::newRow("log") << 4 << "Ruvanta log." << QStringList{"RVTLastLog.html"};
    QTest::newRow("statistics") << 5 << "Ruvanta statistics." << QStringList{"RVTStat.csv"};
}

void TestReportTabsFrameExport::mailHandsOffTabFiles()
{
    QFETCH(int, tab);
    QFETCH(QString, subject);
    QFETCH(QStringList, files);

    // A recording xdg-email first on PATH: one argument a line, then a copy
    // of each attachment as the mail program would read it.
    const QString bin = dir->path() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    const QString record = dir->path() + "/args";
    // The script writes each argument on its own line to the record file, copies each file
    // following --attach to copyN (counting from 1), and then creates the "copied" marker.
    writeScript(
        bin + "/xdg-email",
        QString("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n"
                "n=0; prev=; for a in \"$@\"; do\n"
                "  if [ \"$prev\" = --attach ]; then n=$((n+1)); cp \"$a\" '%2'/copy$n; fi; prev=$a; done\n"
                "touch '%2'/copied\n"
                "exit 0\n")
            .arg(record, dir->path()));
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    // Removes any marker left by an earlier data row, so the wait below only sees this row's run.
    QFile::remove(dir->path() + "/copied");

    frame->ui->ReportTabs->setCurrentIndex(tab);
    frame->emailexportactionhandler();
    // Every copy is complete once the script has marked it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir->path() + "/copied"), 30000);

    const QString folder = MailSender::attachmentFolder();
    // No group or other permission bits may be set on the attachment folder, so only the owner can
    // reach the files.
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    // The expected arguments are --utf8, the subject, a body of two spaces, and then one --attach
    // pair per file, in order.
    QStringList expected{"--utf8", "--subject", subject, "--body", "  "};
    for (const QString &file : files)
        expected << "--attach" << folder + "/" + file;
    QTRY_COMPARE(readAll(record), expected.join('\n') + "\n");
    for (int i = 0; i < files.size(); ++i) {
        QFile original(folder + "/" + files[i]), copy(dir->path() + QString("/copy%1").arg(i + 1));
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
    }
    // For the report tab, the attached CSV must equal the file export of the same tab.
    if (tab == 0)
        QCOMPARE(readAll(folder + "/RVTReport.csv"), TraceCsv);
    // A successful hand-off shows no message box.
    QVERIFY(!shownMessage());
}

void TestReportTabsFrameExport::mailFailureIsShownAndLogged()
{
    const QString bin = dir->path() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    // This xdg-email fails with exit status 3 and prints its own reason to standard error.
    writeScript(bin + "/xdg-email", "echo 'no mail client configured' >&2\nexit 3\n");
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    frame->ui->ReportTabs->setCurrentIndex(0);
    frame->emailexportactionhandler();
    QTRY_VERIFY_WITH_TIMEOUT(shownMessage(), 30000);
    // One sentence for the user; the mail program's own words go to the log.
    QCOMPARE(shownMessage()->text(), QString("The message could not be handed to the mail program: set up a "
                                             "default mail program for the desktop."));

    // Exactly one log file in the log folder matches the pattern.
    const QStringList logFiles = QDir(logs->path()).entryList({"ruvix*.log"});
    QCOMPARE(logFiles.size(), 1);
    const QString log = readAll(logs->path() + "/" + logFiles[0]);
    // The log records the call with the subject, the two-space body and the attachment path,
    // followed by the exit status and the mail program's own words.
    QVERIFY2(log.contains("SendSingleFileToEmail(Ruvanta trace report.,  ," + MailSender::attachmentFolder() +
                          "/RVTReport.csv)"),
             qPrintable(log));
    QVERIFY(log.contains("Mail hand-off failed: xdg-email ended with exit status 3 ("));
    QVERIFY(log.contains("no mail client configured)"));
}

QTEST_MAIN(TestReportTabsFrameExport)
#include "tst_reporttabsframeexport.moc"
