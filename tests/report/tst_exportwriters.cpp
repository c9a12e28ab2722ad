// The export writers: report and statistics CSV, the report tables, the
// pictures and the saving of files, without a window.
#include "exportfilewriter.h"
#include "exportfixtures.h"
#include "latencygraphview.h"
#include "reportcsvwriter.h"
#include "reporthtmlwriter.h"
#include "reportimagewriter.h"
#include "reporttreerowitem.h"
#include "reporttreevocabulary.h"

#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

// Checks the export writers on bare trees, charts and images, with no window. The first slot
// changes a flag that lasts for the whole process, so the order of the slots matters.
class TestExportWriters : public QObject
{
    Q_OBJECT
private slots:
    void firstFolderIsTheDesktop();
    void reportCsv_data();
    void reportCsv();
    void csvField_data();
    void csvField();
    void statisticsCsv();
    void reportTableEscapesAndColours();
    void reportTableTextReadsOnEveryColour_data();
    void reportTableTextReadsOnEveryColour();
    void reportTableKeepsNaturalOrder();
    void statisticsTable();
    void synopsisDocument();
    void extensionRules_data();
    void extensionRules();
    void nameWithAddedExtensionIsNotOverwrittenUnasked();
    void saveReplacesWholeFile();
    void failedWriteIsReportedAndLeavesNothing_data();
    void failedWriteIsReportedAndLeavesNothing();
    void chartImageSizeAndContent_data();
    void chartImageSizeAndContent();
    void disabledMapImage();
    void mapImageFromPaletteGetsCredit();
};

// The first call of enterFirstExportFolder enters $HOME/Desktop and returns true. Any later call
// returns false and leaves the current folder alone.
void TestExportWriters::firstFolderIsTheDesktop()
{
    // Must run first: the flag is one for the process.
    QTemporaryDir home;
    // Without a Desktop folder under the fake home there would be nothing to enter.
    QVERIFY(QDir(home.path()).mkdir("Desktop"));
    // Kept so the real HOME can be put back at the end.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QString start = QDir::currentPath();

    QVERIFY(ExportFileWriter::enterFirstExportFolder());
    // Compared through canonicalPath, so a temporary folder reached through a symbolic link still
    // matches.
    QCOMPARE(QDir::currentPath(), QDir(home.path() + "/Desktop").canonicalPath());

    // Later dialogs start where the last chosen file was.
    QDir::setCurrent(start);
    QVERIFY(!ExportFileWriter::enterFirstExportFolder());
    QCOMPARE(QDir::currentPath(), start);
    QTemporaryDir other;
    // The file does not need to exist: only its folder is entered.
    ExportFileWriter::enterFolderOf(other.path() + "/report.csv");
    QCOMPARE(QDir::currentPath(), QDir(other.path()).canonicalPath());
    // Restores the working folder and HOME, so later tests see neither the Desktop folder nor the
    // other folder.
    QDir::setCurrent(start);
    qputenv("HOME", oldHome);
}

// Each row builds a tree from hops, rearranges or hides columns, and gives the exact CSV expected.
void TestExportWriters::reportCsv_data()
{
    QTest::addColumn<QList<Hop>>("hops");
    QTest::addColumn<QList<int>>("moves"); // pairs: from visual, to visual
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<QString>("expected");

    // An empty tree still gives the header line.
    QTest::newRow("no trace") << QList<Hop>{} << QList<int>{} << QList<int>{} << NaturalHeader;
    QTest::newRow("silent runs") << Trace << QList<int>{} << QList<int>{} << TraceCsv;
    // A silent run in the last row reads "after TTL 2" even when it covers a single TTL. In the
    // middle of a trace the same run reads "from TTL 2".
    QTest::newRow("silent hop alone at the end")
        << QList<Hop>{{1, "10.0.0.1", "", 0, "", 0}, {2, "", "", 0, "", 2}} << QList<int>{} << QList<int>{}
        << NaturalHeader +
               "1,10.0.0.1,,,,0.00,1.25,,2.50,3.75,0.50\n"
               "No reply packets received after TTL 2.  You may try changing settings,,,,,,,,,,\n";
    // Moving Hostname to visual position 0 moves it to the front of every CSV line, header
    // included. The hidden ASN column is still exported.
    QTest::newRow("hostname moved first, ASN hidden")
        << QList<Hop>{{3, "100.64.0.1", "cgn.isp.example", 64500, "ISP-NET", 0},
                      {4, "", "", 0, "", 4},
                      {5, "10.0.0.5", "", 0, "", 0}}
        << QList<int>{HostnameColumn, 0} << QList<int>{AsnColumn}
        << "Hostname,Hop,IP Address,ASN,Network Name,% Loss,Min Latency,Latency,Avg Latency,Max Latency,Std "
           "Dev\n"
           "cgn.isp.example,3,100.64.0.1,64500,ISP-NET,0.00,1.25,,2.50,3.75,0.50\n"
           "No reply packets received from TTL 4,,,,,,,,,,\n"
           ",5,10.0.0.5,,,0.00,1.25,,2.50,3.75,0.50\n";
    // Host and network names starting with =, @, + or - or a tab get a leading quote. Fields
    // holding a comma, quote or line break are wrapped in double quotes, with inner quotes
    // doubled. Markup such as <b>net</b> passes through unchanged.
    QTest::newRow("hostile names")
        << QList<Hop>{{1, "10.0.0.1", "=HYPERLINK(\"http://x\")", 64500, "ACME, Inc.", 0},
                      {2, "10.0.0.2", "a\"b", 1, "line\nbreak", 0},
                      {3, "10.0.0.3", "@SUM(A1)", 2, "-2+3", 0},
                      {4, "10.0.0.4", "\tcmd", 3, "<b>net</b>", 0}}
        << QList<int>{} << QList<int>{}
        << NaturalHeader +
               "1,10.0.0.1,\"'=HYPERLINK(\"\"http://x\"\")\",64500,\"ACME, Inc.\",0.00,1.25,,2.50,3.75,0.50\n"
               "2,10.0.0.2,\"a\"\"b\",1,\"line\nbreak\",0.00,1.25,,2.50,3.75,0.50\n"
               "3,10.0.0.3,'@SUM(A1),2,'-2+3,0.00,1.25,,2.50,3.75,0.50\n"
               "4,10.0.0.4,'\tcmd,3,<b>net</b>,0.00,1.25,,2.50,3.75,0.50\n";
}

void TestExportWriters::reportCsv()
{
    QFETCH(QList<Hop>, hops);
    QFETCH(QList<int>, moves);
    QFETCH(QList<int>, hidden);
    QFETCH(QString, expected);

    QTreeWidget tree;
    fillTree(tree, hops);
    // Moves are read in pairs, and a trailing odd entry is ignored. Each move takes visual
    // indexes, which equal the logical ones only while nothing has been moved yet.
    for (int i = 0; i + 1 < moves.size(); i += 2)
        tree.header()->moveSection(moves[i], moves[i + 1]);
    for (int column : hidden)
        tree.setColumnHidden(column, true);
    QCOMPARE(ReportCsvWriter::reportCsv(tree), expected);
}

// networkText turns on the quote prefix for text that could read as a formula. Quoting for commas,
// quotes and line breaks applies either way.
void TestExportWriters::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("networkText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "core1.example" << true << "core1.example";
    // With networkText off, a leading minus stays, so negative numbers export as numbers.
    QTest::newRow("number") << "-1.25" << false << "-1.25";
    QTest::newRow("comma") << "a,b" << false << "\"a,b\"";
    QTest::newRow("quote") << "a\"b" << false << "\"a\"\"b\"";
    QTest::newRow("carriage return") << "a\rb" << false << "\"a\rb\"";
    QTest::newRow("formula") << "=1+1" << true << "'=1+1";
    QTest::newRow("plus") << "+1" << true << "'+1";
    QTest::newRow("minus") << "-1" << true << "'-1";
    QTest::newRow("at") << "@A1" << true << "'@A1";
    QTest::newRow("tab") << "\tx" << true << "'\tx";
    // The prefix is added first, and quoting is applied afterwards: "=A1,B1" becomes "'=A1,B1" and
    // then gets wrapped because of its comma.
    QTest::newRow("formula with comma") << "=A1,B1" << true << "\"'=A1,B1\"";
    QTest::newRow("equals inside") << "a=b" << true << "a=b";
    // The trigger is the first non-blank character: blanks, tabs and line breaks before it still
    // earn the prefix, placed before them.
    QTest::newRow("formula after blanks") << " =1+1" << true << "' =1+1";
    QTest::newRow("formula after a line break") << "\n=1+1" << true << "\"'\n=1+1\"";
    QTest::newRow("formula after tab and blanks") << " \t @A1" << true << "' \t @A1";
    // Text with no trigger after its blanks, such as these two rows, is left as it is.
    QTest::newRow("blanks only") << "   " << true << "   ";
    QTest::newRow("blank then text") << " x" << true << " x";
}

void TestExportWriters::csvField()
{
    QFETCH(QString, text);
    QFETCH(bool, networkText);
    QFETCH(QString, expected);
    QCOMPARE(ReportCsvWriter::field(text, networkText), expected);
}

// A statistics tree of nine columns, the last one an empty filler.
void TestExportWriters::statisticsCsv()
{
    QTreeWidget tree;
    tree.setColumnCount(9);
    tree.setHeaderLabels({"Source", "Target", "Protocol", "Distance", "Avg Latency", "Trace Began",
                          "Trace Ended", "Filters", ""});
    auto *first = new QTreeWidgetItem(&tree);
    const QStringList a = {
        "10.0.0.1 (=cmd|' /C calc'!A0)", "example.com", "TCP", "9", "88.10", "2026-12-12 10:00:00 UTC",
        "2026-12-12 10:00:09 UTC",       "None",        ""};
    for (int c = 0; c < 9; ++c)
        first->setText(c, a[c]);
    auto *second = new QTreeWidgetItem(&tree);
    // Only the Target "=evil" gets the quote prefix. The first row's Source starts with a digit
    // and is left alone, though it contains an equals sign.
    const QStringList b = {"10.0.0.1", "=evil", "UDP", "3", "1.00", "b", "c", "Stateful, flags", ""};
    for (int c = 0; c < 9; ++c)
        second->setText(c, b[c]);
    // Protocol goes to visual position 0, so it leads every exported line.
    tree.header()->moveSection(2, 0);
    tree.header()->moveSection(8, 4); // the empty filler, moved among the others, is still left out

    QCOMPARE(ReportCsvWriter::statisticsCsv(tree),
             QString("Protocol,Source,Target,Distance,Avg Latency,Trace Began,Trace Ended,Filters\n"
                     "TCP,10.0.0.1 (=cmd|' /C calc'!A0),example.com,9,88.10,2026-12-12 10:00:00 UTC,"
                     "2026-12-12 10:00:09 UTC,None\n"
                     "UDP,10.0.0.1,'=evil,3,1.00,b,c,\"Stateful, flags\"\n"));
}

// Names are escaped for HTML. Anomaly and no-reply rows take their row colour, and the no-reply
// text spans 11 cells.
void TestExportWriters::reportTableEscapesAndColours()
{
    QTreeWidget tree;
    fillTree(tree, {{1, "10.0.0.1", "<script>alert(1)</script>", 666, "A&B", 0}, {2, "", "", 0, "", 5}});
    const QString html = ReportHtmlWriter::reportTable(tree);
    QVERIFY(!html.contains("<script>"));
    QVERIFY(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(html.contains(">A&amp;B</td>"));
    // ffa000 is QColor(255, 160, 0), which fillTree passes for the hop whose ASN is 666.
    QVERIFY(html.contains("<tr bgcolor=\"#ffa000\">\n")); // the anomaly row's colour
    QVERIFY(html.contains(
        "<tr bgcolor=\"#d0d0d0\">\n<td colspan=\"11\" style=\"border-bottom: solid black "
        "1px;border-right: solid black 1px\">No reply packets received after TTL 2.  You may try "
        "changing settings</td>\n"));
    QVERIFY(html.startsWith(
        "<table border=\"1\" cellSpacing=\"0\" cellPadding=\"0\" style=\"border-top: solid "
        "black 1px;border-left: solid black 1px\" width=\"100%\">\n<tr bgcolor=\"#cccccc\">\n"));
    // The table starts with a #cccccc header row and ends with its last row closed.
    QVERIFY(html.endsWith("</tr>\n</table>\n"));

    // As a document the names read as text.
    QTextDocument doc;
    // A null statistics tree appends the report table only.
    ReportHtmlWriter::appendReport(doc, &tree, nullptr);
    // The plain text shows the names literally, which proves they were escaped once and not twice.
    QVERIFY(doc.toPlainText().contains("<script>alert(1)</script>"));
    QVERIFY(doc.toPlainText().contains("A&B"));
}

// Text stays readable on every row colour: white on the dark ones (the
// default "No reply" red, blue, purple), black on the light ones.
void TestExportWriters::reportTableTextReadsOnEveryColour_data()
{
    // Each row forces one background colour on every row, and says whether the text must then be
    // white.
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("whiteText");
    QTest::newRow("no reply red") << QColor(255, 0, 0) << true;
    QTest::newRow("filtering blue") << QColor(0, 0, 255) << true;
    QTest::newRow("bsd bug purple") << QColor(100, 0, 100) << true;
    QTest::newRow("inspecting green") << QColor(0, 255, 0) << false;
    // 208, 208, 208 is the same grey that fillTree gives no-reply rows.
    QTest::newRow("light grey") << QColor(208, 208, 208) << false;
}

void TestExportWriters::reportTableTextReadsOnEveryColour()
{
    QFETCH(QColor, colour);
    QFETCH(bool, whiteText);
    QTreeWidget tree;
    fillTree(tree, {{1, "10.0.0.1", "a.example", 64500, "NET", 0}, {2, "", "", 0, "", 0}});
    // Setting the background on HopColumn overrides the colours fillTree chose, for the hop row
    // and the silent row alike.
    for (int row = 0; row < tree.topLevelItemCount(); ++row)
        tree.topLevelItem(row)->setBackground(HopColumn, colour);
    const QString html = ReportHtmlWriter::reportTable(tree);
    // When whiteText is false, no white font may appear at all, in either row.
    QCOMPARE(html.contains("<font color=\"white\">No reply packets received"), whiteText);
    QCOMPARE(html.contains("<font color=\"white\">a.example</font>"), whiteText);
}

// Unlike the CSV, the HTML table keeps logical column order and includes hidden columns.
void TestExportWriters::reportTableKeepsNaturalOrder()
{
    QTreeWidget tree;
    fillTree(tree, {{1, "10.0.0.1", "host.example", 64500, "NET", 0}});
    tree.header()->moveSection(HostnameColumn, 0);
    tree.setColumnHidden(AsnColumn, true);
    QTextDocument doc;
    ReportHtmlWriter::appendReport(doc, &tree, nullptr);
    const QString text = doc.toPlainText();
    QVERIFY(text.indexOf("Hop") < text.indexOf("Hostname"));
    QVERIFY(text.indexOf("10.0.0.1") < text.indexOf("host.example"));
    QVERIFY(text.contains("64500"));
    // 22 cells are 11 for each of two rows, the header and the one hop, so the empty twelfth
    // column is never written.
    QCOMPARE(ReportHtmlWriter::reportTable(tree).count("<td "), 22);
}

// The statistics table drops the filler column, colours its rows white and escapes cell text.
void TestExportWriters::statisticsTable()
{
    QTreeWidget tree;
    tree.setColumnCount(9);
    tree.setHeaderLabels({"Source", "Target", "Protocol", "Distance", "Avg Latency", "Trace Began",
                          "Trace Ended", "Filters", ""});
    auto *row = new QTreeWidgetItem(&tree);
    row->setText(1, "<i>x</i>");
    const QString html = ReportHtmlWriter::statisticsTable(tree);
    // 16 cells are 8 for each of the header row and the one data row.
    QCOMPARE(html.count("<td "), 16); // the ninth column is left out
    QVERIFY(html.contains("<tr bgcolor=\"white\">\n"));
    QVERIFY(html.contains("&lt;i&gt;x&lt;/i&gt;"));
    // Both tables, report first.
    QTreeWidget report;
    // An empty hop list still gives the header labels, so "IP Address" is there to search for.
    fillTree(report, {});
    QTextDocument doc;
    ReportHtmlWriter::appendReport(doc, &report, &tree);
    // appendReport puts the report table before the statistics table.
    QVERIFY(doc.toPlainText().indexOf("IP Address") < doc.toPlainText().indexOf("Source"));
}

// An empty synopsis gives a placeholder sentence. Either way the document gets an 8pt Verdana
// style sheet, and the synopsis is read as rich text.
void TestExportWriters::synopsisDocument()
{
    QTextDocument none;
    ReportHtmlWriter::composeSynopsis(none, QString());
    QCOMPARE(none.toPlainText(), QString("There is no synopsis data."));
    QCOMPARE(none.defaultStyleSheet(), QString("font-family:'Verdana';\nfont-size:8pt;"));
    QVERIFY(none.toHtml().contains("Verdana"));

    QTextDocument some;
    ReportHtmlWriter::composeSynopsis(some, "<b>Target</b> example.com");
    // The tags are rendered, not shown, so only their text remains.
    QCOMPARE(some.toPlainText(), QString("Target example.com"));
}

// A name is kept when its suffix already matches, ignoring case. Otherwise the extension is
// appended, even after a lone trailing dot. For "geo", png and kml are both accepted, and .png is
// appended to anything else.
void TestExportWriters::extensionRules_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("kml");

    QTest::newRow("csv kept") << "/d/r.csv"
                              << "csv"
                              << "/d/r.csv" << false;
    QTest::newRow("CSV in capitals kept") << "/d/r.CSV"
                                          << "csv"
                                          << "/d/r.CSV" << false;
    QTest::newRow("other extension") << "/d/r.txt"
                                     << "csv"
                                     << "/d/r.txt.csv" << false;
    QTest::newRow("none") << "/d/r"
                          << "html"
                          << "/d/r.html" << false;
    QTest::newRow("dot only") << "/d/r."
                              << "csv"
                              << "/d/r..csv" << false;
    QTest::newRow("geo png") << "/d/m.png"
                             << "geo"
                             << "/d/m.png" << false;
    QTest::newRow("geo KML capitals") << "/d/m.KML"
                                      << "geo"
                                      << "/d/m.KML" << true;
    QTest::newRow("geo none") << "/d/m"
                              << "geo"
                              << "/d/m.png" << false;
    QTest::newRow("geo other") << "/d/m.jpg"
                               << "geo"
                               << "/d/m.jpg.png" << false;
}

// "geo" is only a selector used inside this test: it picks withGeoExtension instead of
// withExtension.
void TestExportWriters::extensionRules()
{
    QFETCH(QString, chosen);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QFETCH(bool, kml);
    const QString name = ext == "geo" ? ExportFileWriter::withGeoExtension(chosen)
                                      : ExportFileWriter::withExtension(chosen, ext);
    QCOMPARE(name, expected);
    // isKmlName is true only for the KML row. A name ending in .png is not KML.
    QCOMPARE(ExportFileWriter::isKmlName(name), kml);
}

// overwritesUnasked is true only when the writer appended an extension and a file with the
// resulting name already exists.
void TestExportWriters::nameWithAddedExtensionIsNotOverwrittenUnasked()
{
    QTemporaryDir dir;
    const QString chosen = dir.path() + "/report";
    QVERIFY(!ExportFileWriter::overwritesUnasked(chosen, chosen + ".csv"));
    QFile existing(chosen + ".csv");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    QVERIFY(ExportFileWriter::overwritesUnasked(chosen, chosen + ".csv"));
    // The dialog itself asked about a name it was given in full.
    QVERIFY(!ExportFileWriter::overwritesUnasked(chosen + ".csv", chosen + ".csv"));
}

void TestExportWriters::saveReplacesWholeFile()
{
    QTemporaryDir dir;
    const QString name = dir.path() + "/report.csv";
    // Writing 5000 characters and then six shows that the second save truncates the file rather
    // than writing over its start.
    QVERIFY(ExportFileWriter::saveText(name, QString(5000, 'x')).ok);
    QVERIFY(ExportFileWriter::saveText(name, "short\n").ok);
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short\n"));
    // The listing includes hidden files, so any temporary file left behind by the save would show
    // up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.csv"});

    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QVERIFY(ExportFileWriter::saveImage(dir.path() + "/chart.png", image).ok);
    // The saved PNG reads back at the size it was given.
    QCOMPARE(QImage(dir.path() + "/chart.png").size(), QSize(20, 10));
}

void TestExportWriters::failedWriteIsReportedAndLeavesNothing_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("text") << false;
    QTest::newRow("image") << true;
}

// Both savers must fail with a message, and leave the folder as they found it.
void TestExportWriters::failedWriteIsReportedAndLeavesNothing()
{
    QFETCH(bool, image);
    QTemporaryDir dir;
    // A folder that is really a file refuses even root.
    const QString notAFolder = dir.path() + "/plain";
    QFile plain(notAFolder);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("keep");
    plain.close();
    // The parent of this name is the regular file "plain", so the write fails for any user.
    const QString name = notAFolder + "/report.csv";
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    ExportFileWriter::Result result =
        image ? ExportFileWriter::saveImage(name, picture) : ExportFileWriter::saveText(name, "x\n");
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    const QString message = ExportFileWriter::failureMessage(name, result);
    // The message shown to the user names both the file and the writer's error.
    QVERIFY2(message.contains(name) && message.contains(result.error), qPrintable(message));

    // A name taken by a folder: the folder stays as it was, no temporary
    // file is left beside it.
    QVERIFY(QDir(dir.path()).mkdir("taken.csv"));
    result = image ? ExportFileWriter::saveImage(dir.path() + "/taken.csv", picture)
                   : ExportFileWriter::saveText(dir.path() + "/taken.csv", "x\n");
    QVERIFY(!result.ok);
    QVERIFY(QFileInfo(dir.path() + "/taken.csv").isDir());
    // Only the two entries created above remain: the file "plain" and the folder "taken.csv". No
    // temporary file is left beside them.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"plain", "taken.csv"}));
}

void TestExportWriters::chartImageSizeAndContent_data()
{
    QTest::addColumn<QString>("title1");
    QTest::addColumn<QString>("title2");
    QTest::newRow("before any trace") << QString() << QString();
    QTest::newRow("with titles") << "Trace to example.com (93.184.216.34)"
                                 << "2026-12-12 10:00:00 UTC";
}

// The chart image is 800 by 600 plus a title band of height H and a gap of H/2.
void TestExportWriters::chartImageSizeAndContent()
{
    QFETCH(QString, title1);
    QFETCH(QString, title2);
    QTreeWidget tree;
    fillTree(tree, Trace);
    LatencyGraphView chart;
    chart.setModel(tree.model());
    chart.setGraphStyle(LatencyGraphView::StairsStyle);
    const QImage image = ReportImageWriter::chartImage(chart, title1, title2);

    // The font metrics come from a painter on a 1 by 1 pixmap, so H is measured with the font a
    // painter gets by default.
    QPixmap probe(1, 1);
    QPainter painter(&probe);
    const QFontMetrics fm = painter.fontMetrics();
    painter.end();
    // Empty titles have no height, so H = 5; the image is then 800 by 607, since 5/2 is 2.
    const int H = fm.boundingRect(title1).height() + fm.boundingRect(title2).height() + 5;
    if (title1.isEmpty())
        QCOMPARE(H, 5);
    QCOMPARE(image.size(), QSize(800, 600 + H + H / 2));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // The chart is drawn below the titles, and the titles are there.
    QVERIFY(colours(image, QRect(0, H + H / 2, 800, 600)) > 3);
    if (!title1.isEmpty())
        QVERIFY(darkPixels(image, QRect(0, 0, 800, H)) > 20);
    else
        QCOMPARE(darkPixels(image, QRect(0, 0, 800, H + H / 2)), 0);
}

// The disabled-map picture is a white image twice the size of its message's bounding box, with the
// text drawn dark.
void TestExportWriters::disabledMapImage()
{
    const QString message =
        "Geocoding features are disabled. You can enable them in the Geo preferences pane.";
    const QImage image = ReportImageWriter::disabledMapImage(message);
    const QRect r = QFontMetrics(QGuiApplication::font()).boundingRect(message);
    QCOMPARE(image.size(), QSize(2 * r.width(), 2 * r.height()));
    QVERIFY(darkPixels(image, image.rect()) > 100);
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
}

// A palette map gets the credit line without losing its colours.
void TestExportWriters::mapImageFromPaletteGetsCredit()
{
    // A map like the composed layers: a palette image.
    QImage map(400, 300, QImage::Format_Indexed8);
    map.setColorTable({qRgb(170, 200, 255), qRgb(0, 128, 0)});
    // Index 0 is the light blue, whose grey level is about 198, above the 128 threshold, so a
    // plain map counts no dark pixels.
    map.fill(0);
    const QImage plain = ReportImageWriter::mapImage(map, QString(), QString(), QString());
    const QImage credited =
        ReportImageWriter::mapImage(map, ReportImageWriter::creditText(true), QString(), QString());
    // Empty titles add 7 rows, the same 5 + 5/2 that the chart gets with no titles.
    QCOMPARE(credited.size(), QSize(400, 300 + 5 + 2));
    QCOMPARE(darkPixels(plain, plain.rect()), 0);
    // The credit line sits in the map's top-left corner, under the title block.
    QVERIFY(darkPixels(credited, QRect(0, 7, 250, 20)) > 30);
    // A point far from the credit keeps the palette's blue, now as a true colour.
    QCOMPARE(credited.pixelColor(300, 200), QColor(170, 200, 255));
    QCOMPARE(ReportImageWriter::creditText(false), QString("Geocoding courtesy of CAIDA"));
}

// QTEST_MAIN builds the application object that the widgets and fonts in these tests need.
QTEST_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
