// What a user meets in a real main window, driven with the mouse and the
// keyboard: the target box taking a click, help without a browser, the
// window's layout when maximised and in the first window, and where windows
// open.
#include "aboutdialog.h"
#include "asnresolver.h"
#include "columnfitter.h"
#include "grabfolder.h"
#include "mainform.h"
#include "privatenameservice.h"
#include "recordingresolver.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttreevocabulary.h"
#include "timetypedialog.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "velt.h"
#include "veltevents.h"
#include "veltthread.h"
#include "windowtestsettings.h"

#include <QtTest>

#include <functional>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

namespace
{

QString isolationProblem;

// The titled columns of `tree` whose header does not read whole: too narrow
// for its title (and the sort indicator, on the column that shows it), or
// for a margin on each side as well unless `scrolling` is allowed (a tree
// too narrow for all its columns gives the margins up before its values),
// or, unless `scrolling` is allowed, not wholly inside the tree's width.
QString cutHeader(QTreeWidget *tree, bool scrolling = false)
{
    const QHeaderView *header = tree->header();
    QStringList cut;
    // The last column is the empty one that stretches.
    for (int column = 0; column < header->count() - 1; ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QString title = tree->headerItem()->text(column);
        const int size = header->sectionSize(column);
        QStyleOptionHeader option;
        option.initFrom(header);
        option.state |= QStyle::State_Horizontal;
        option.orientation = Qt::Horizontal;
        option.text = title;
        option.rect = QRect(0, 0, size, header->height());
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == column)
            option.sortIndicator = QStyleOptionHeader::SortDown;
        const int label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
        const int text = header->fontMetrics().horizontalAdvance(title);
        const int left = header->sectionViewportPosition(column);
        const bool outside = left < 0 || left + size > tree->viewport()->width();
        if (label < text || (!scrolling && (size < text + 8 || outside)))
            cut << QString("%1: %2 px at %3 of %4, title %5")
                       .arg(title)
                       .arg(size)
                       .arg(left)
                       .arg(tree->viewport()->width())
                       .arg(text);
    }
    return cut.join("; ");
}

// The titled columns of `tree` narrower than their widest cell: `column`
// alone, or (-1) every one but the first of a statistics tree, whose source
// names a device and the local host (longer than the room left; the other
// cells read whole at 1600 pixels, also when the trace ended while the tab
// was hidden).
QString cutCells(QTreeWidget *tree, int column)
{
    QStringList cut;
    const int first = column < 0 ? 1 : column, last = column < 0 ? tree->columnCount() - 2 : column;
    for (column = first; column <= last; ++column) {
        const int wanted = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column);
        if (tree->columnWidth(column) < wanted)
            cut << QString("%1: %2 px of %3")
                       .arg(tree->headerItem()->text(column))
                       .arg(tree->columnWidth(column))
                       .arg(wanted);
    }
    return cut.join("; ");
}

// What the window copies from a finished session for the statistics.
struct TraceSummary {
    QString localAddress, localHostName, deviceName, targetAddress, targetText;
    int sourcePort, destinationPort;
};

// Ends a trace of `window` as its engine thread would: the report built from
// the probes `fill` adds, with names from `names` only, then the summary.
void endTrace(MainForm &window, RecordingResolver &names, const std::function<void(RVTRepModel &)> &fill,
              const TraceSummary &summary)
{
    RVTRepModel &model = window.engineThread->model;
    model.setResolver(&names);
    model.sessionId = window.sessionId = 41;
    fill(model);
    model.setResolver(MainForm::GlobalResolver);
    window.localAddress = summary.localAddress;
    window.localHostName = summary.localHostName;
    window.deviceName = summary.deviceName;
    window.startTime = "13-Dec-24 14:02:11 UTC";
    window.endTime = "13-Dec-24 14:02:19 UTC";
    window.targetAddress = summary.targetAddress;
    window.targetText = summary.targetText;
    window.traceSourcePort = summary.sourcePort;
    window.traceDestinationPort = summary.destinationPort;
    window.traceProtocol = VeltProtocolTCP;
    window.traceLive = true;
    auto *exit = new VeltExitEvent(41);
    exit->icmpCode = -1;
    exit->status = "TARGET OPEN";
    exit->targetOpen = true;
    QCoreApplication::postEvent(&window, exit);
    QCoreApplication::sendPostedEvents(&window);
}

// A report of a real path's shape whose host and network names are as long
// as real ones, from a host with a long name.
void endTraceWithLongNames(MainForm &window, RecordingResolver &names)
{
    const QStringList addresses = {"192.168.1.1",   "100.64.0.1",    "62.115.42.118",  "62.115.42.120",
                                   "62.115.137.59", "80.239.160.82", "152.195.68.131", "93.184.216.34"};
    for (int i = 0; i < addresses.size(); ++i) {
        names.hostCache.insert(
            addresses[i], QString("ae-%1-3502.edge%2.frankfurt1.backbone.example.net").arg(i + 10).arg(i));
        names.asnCache.insert(addresses[i], {1299 + i, "TELIANET-BACKBONE Telia Company AB, Stockholm"});
    }
    endTrace(window, names, addRealisticTrace,
             {"192.168.1.23", "workstation.home.example.net", "wlp0s20f3", "93.184.216.34", "www.example.com",
              53, 80});
    QTreeWidget *report = window.ui->ReportFrame->ui->TraceReportTree;
    QVERIFY(report->topLevelItem(0)->text(HostnameColumn).startsWith("ae-10-3502"));
}

// A trace over routers of a test network: short addresses, no host or
// network names, a host known by its address only.
void endTraceWithoutNames(MainForm &window, RecordingResolver &names)
{
    const auto fill = [](RVTRepModel &model) {
        model.firstTtl = 1;
        model.targetAddress = "10.81.6.2";
        for (int hop = 1; hop <= 5; ++hop) {
            const QString address = QString("10.81.%1.2").arg(hop + 1);
            addProbes(model, {{hop, address, 10.2 * hop, 0}, {hop, address, 10.9 * hop, 0}});
        }
    };
    endTrace(window, names, fill, {"10.81.1.1", "", "e0", "10.81.6.2", "10.81.6.2", 53, 80});
}

// The columns of `tree` whose cells do not read whole: narrower than their
// widest cell, or not wholly inside the tree's width.
QStringList elidedColumns(QTreeWidget *tree, const QList<int> &columns)
{
    QStringList cut;
    const QHeaderView *header = tree->header();
    for (int column : columns) {
        const int wanted = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column);
        const int left = header->sectionViewportPosition(column);
        if (tree->columnWidth(column) < wanted || left < 0 ||
            left + header->sectionSize(column) > tree->viewport()->width())
            cut << QString("%1: %2 px of %3 at %4 of %5")
                       .arg(tree->headerItem()->text(column))
                       .arg(tree->columnWidth(column))
                       .arg(wanted)
                       .arg(left)
                       .arg(tree->viewport()->width());
    }
    return cut;
}

// The titled columns of `tree` wider than their title and their widest cell
// need.
QStringList spareColumns(QTreeWidget *tree)
{
    QStringList spare;
    const ColumnFitter *fitter = ColumnFitter::of(tree);
    for (int column = 0; column < tree->columnCount() - 1; ++column) {
        if (tree->isColumnHidden(column))
            continue;
        const int needed = std::max(fitter->headerWidth(column),
                                    static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column));
        if (tree->columnWidth(column) > needed)
            spare << QString("%1: %2 px of %3")
                         .arg(tree->headerItem()->text(column))
                         .arg(tree->columnWidth(column))
                         .arg(needed);
    }
    return spare;
}

} // namespace

class TestWindowUse : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowTestSettings> settings;
    std::unique_ptr<MainForm> window;

    Ui::ReportTabsFrameClass &frameUi() const { return *window->ui->ReportFrame->ui; }

    // A new first window of a fresh store at the size it opens with, shown.
    void openFirstWindow()
    {
        window.reset();
        window = std::make_unique<MainForm>();
        showActive(false);
    }

    // Sets the geometry of a shown window so that its frame is `frame`.
    static void placeFrame(QWidget &shown, const QRect &frame)
    {
        const QMargins margins(shown.geometry().left() - shown.frameGeometry().left(),
                               shown.geometry().top() - shown.frameGeometry().top(),
                               shown.frameGeometry().right() - shown.geometry().right(),
                               shown.frameGeometry().bottom() - shown.geometry().bottom());
        shown.setGeometry(frame.marginsRemoved(margins));
        QTRY_COMPARE(shown.frameGeometry(), frame);
    }

    // Shows the window, maximised when asked, active and past its first
    // activation.
    void showActive(bool maximised)
    {
        if (maximised)
            window->showMaximized();
        else
            window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(!window->firstActivation);
    }

private slots:
    void init()
    {
        settings = std::make_unique<WindowTestSettings>();
        window = std::make_unique<MainForm>();
        window->resize(1100, 750);
        showActive(false);
    }

    void cleanup()
    {
        window.reset();
        settings.reset();
    }

    // Clicking into the target box and typing puts the text there, also
    // after the focus went to another field.
    void clickedTargetBoxTakesTheTyping()
    {
        QSpinBox *lifetime = window->ui->LifetimeSpinBox;
        QComboBox *target = frameUi().TargetAddrComboBox;
        const int lifetimeBefore = lifetime->value();
        lifetime->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(lifetime->hasFocus());

        QTest::mouseClick(target->lineEdit(), Qt::LeftButton, Qt::NoModifier,
                          target->lineEdit()->rect().center());
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), "www.example.com");
        QCOMPARE(target->currentText(), QString("www.example.com"));
        QCOMPARE(lifetime->value(), lifetimeBefore);
    }

    // Without a browser Help says so, in one sentence.
    void helpWithoutBrowserSaysSo()
    {
        QTemporaryDir bin;
        QFile opener(bin.path() + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        window->ui->actionHelp->trigger();
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = window->findChild<QMessageBox *>()) != nullptr, 30000);
        qputenv("PATH", path);
        QVERIFY2(box->text().startsWith("No web browser could open https://www.ruvanta.org/help/manual/"),
                 qPrintable(box->text()));
        QVERIFY(!box->text().contains("no method available")); // the detail is the log's
        box->close();
    }

    // Maximised on a screen 1600 pixels wide, every column header of the
    // report and of both statistics trees reads whole, inside the tree's
    // width: before any trace, after a trace whose names are long, and with
    // a layout stored wide by an earlier version. The pictures are kept for
    // a person.
    void maximisedColumnsReadWhole_data()
    {
        QTest::addColumn<bool>("storedWide");
        QTest::addColumn<bool>("traced");
        QTest::newRow("fresh") << false << false;
        QTest::newRow("after a trace") << false << true;
        QTest::newRow("stored wide") << true << false;
        QTest::newRow("stored wide, after a trace") << true << true;
    }
    void maximisedColumnsReadWhole()
    {
        QFETCH(bool, storedWide);
        QFETCH(bool, traced);
        if (storedWide) {
            {
                QSettings store;
                store.setValue("reportcols/version", "2.1");
                // What widening every column to its cells used to keep.
                const int widths[] = {60, 150, 400, 60, 400, 64, 104, 60, 104, 104, 74};
                for (int column = 0; column < 11; ++column) {
                    store.setValue(QString("reportcols/%1/pos").arg(column), column);
                    store.setValue(QString("reportcols/%1/vis").arg(column), 1);
                    store.setValue(QString("reportcols/%1/wid").arg(column), widths[column]);
                }
            }
            window.reset();
            window = std::make_unique<MainForm>();
        }
        showActive(true);
        if (window->screen()->availableGeometry().width() != 1600)
            QSKIP("the screen is not 1600 pixels wide");
        QTRY_VERIFY(window->isMaximized() && window->frameGeometry().width() == 1600);
        RecordingResolver names;
        if (traced) {
            if (!isolationProblem.isEmpty())
                QSKIP(qPrintable("no private name service: " + isolationProblem));
            endTraceWithLongNames(*window, names);
        }

        const QString name = QString(QTest::currentDataTag()).replace(' ', '-').remove(',');
        for (int tab : {0, 5}) {
            frameUi().ReportTabs->setCurrentIndex(tab);
            for (QTreeWidget *tree :
                 {frameUi().TraceReportTree, frameUi().SessionStatTreeWidget, frameUi().StatTreeWidget}) {
                if (!tree->isVisible())
                    continue;
                QVERIFY2(cutHeader(tree).isEmpty(), qPrintable(cutHeader(tree)));
                // Nothing to scroll to: the last column stretches over what is left.
                QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
                QTRY_VERIFY(!tree->horizontalScrollBar()->isVisible());
                QCOMPARE(cutCells(tree, tree == frameUi().TraceReportTree ? AddressColumn : -1), QString());
            }
            QVERIFY(window->grab().save(grabFolder() + "/maximised-" + name + (tab ? "-stats" : "-report") +
                                        ".png"));
        }
        const QHeaderView *report = frameUi().TraceReportTree->header();
        QVERIFY(report->stretchLastSection());
        QCOMPARE(report->visualIndex(FillerColumn), int(FillerColumn));
        if (traced || storedWide) {
            // The names, or the widths stored, take the room the headers leave.
            QVERIFY(report->sectionSize(HostnameColumn) > 153);
            QVERIFY(report->sectionSize(NetworkColumn) > 90);
        } else {
            QVERIFY(report->sectionSize(FillerColumn) > 100);
        }
    }

    // The first window of a fresh store, at the size it opens with: which
    // report columns it shows whole is said in the test's output, and the
    // pictures are kept.
    void firstWindowShows()
    {
        openFirstWindow();
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        RecordingResolver names;
        endTraceWithLongNames(*window, names);
        QTreeWidget *tree = frameUi().TraceReportTree;
        QTRY_VERIFY(cutHeader(tree, true).isEmpty());
        QStringList whole;
        const QHeaderView *header = tree->header();
        for (int column = 0; column < FillerColumn; ++column) {
            if (!header->isSectionHidden(column) &&
                header->sectionViewportPosition(column) + header->sectionSize(column) <=
                    tree->viewport()->width())
                whole << tree->headerItem()->text(column);
        }
        qInfo("the first window (%d x %d) shows these columns whole: %s", window->width(), window->height(),
              qPrintable(whole.join(", ")));
        QVERIFY(whole.contains("Hop"));
        // Addresses read whole even where the names are cut short.
        QCOMPARE(cutCells(tree, AddressColumn), QString());
        QVERIFY(window->grab().save(grabFolder() + "/first-window-report.png"));
        frameUi().ReportTabs->setCurrentIndex(5);
        QTRY_VERIFY(cutHeader(frameUi().StatTreeWidget, true).isEmpty());
        QVERIFY(window->grab().save(grabFolder() + "/first-window-stats.png"));
    }

    // The first window of a fresh store at the size it opens with, after a
    // trace over a test network: the statistics read whole from "Source" to
    // "Trace Began", and no column of the report or the statistics keeps room
    // its title and cells do not use while another is cut.
    void firstWindowShowsValuesWhole()
    {
        openFirstWindow();
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        RecordingResolver names;
        endTraceWithoutNames(*window, names);
        qInfo("the first window is %d x %d", window->width(), window->height());
        QTreeWidget *report = frameUi().TraceReportTree;
        QVERIFY(window->grab().save(grabFolder() + "/first-window-test-network-report.png"));
        frameUi().ReportTabs->setCurrentIndex(5);
        QTRY_VERIFY(frameUi().StatTreeWidget->isVisible());
        QVERIFY(window->grab().save(grabFolder() + "/first-window-test-network-stats.png"));
        frameUi().ReportTabs->setCurrentIndex(0);
        QTRY_VERIFY(report->isVisible());
        // Too narrow for all eleven columns: the first ones read whole and
        // none keeps room for the others to scroll further.
        const QStringList reportCut =
            elidedColumns(report, {HopColumn, AddressColumn, HostnameColumn, MinLatencyColumn});
        QVERIFY2(reportCut.isEmpty(), qPrintable(reportCut.join("; ")));
        QVERIFY2(spareColumns(report).isEmpty(), qPrintable(spareColumns(report).join("; ")));

        frameUi().ReportTabs->setCurrentIndex(5);
        for (QTreeWidget *tree : {frameUi().SessionStatTreeWidget, frameUi().StatTreeWidget}) {
            QTRY_VERIFY(tree->isVisible());
            QCOMPARE(tree->topLevelItem(0)->text(0), QString("10.81.1.1:53 (e0)"));
            const QStringList cut = elidedColumns(tree, {0, 1, 2, 3, 4, 5});
            QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
            QVERIFY2(cutHeader(tree, true).isEmpty(), qPrintable(cutHeader(tree, true)));
        }
        // Sorted by another column, that column's header has room for the
        // indicator too.
        QTreeWidget *session = frameUi().StatTreeWidget;
        QHeaderView *header = session->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(4) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), 4);
        QTRY_VERIFY2(cutHeader(session, true).isEmpty(), qPrintable(cutHeader(session, true)));
    }

    // File -> New opens a window wholly on the screen's available area,
    // wherever its opener stands, also one that reaches the screen's bottom
    // or fills its height.
    void newWindowLiesOnTheScreen_data()
    {
        QTest::addColumn<QString>("place"); // of the opener's frame on the available area
        QTest::newRow("as opened") << "";
        QTest::newRow("at the bottom") << "bottom";
        QTest::newRow("full height") << "full height";
        QTest::newRow("bottom right") << "bottom right";
        QTest::newRow("full height on a taller screen") << "taller screen";
    }
    void newWindowLiesOnTheScreen()
    {
        QFETCH(QString, place);
        openFirstWindow();
        QRect screen = window->screen()->availableGeometry();
        QRect frame = window->frameGeometry();
        if (place == "taller screen") {
            const QRect first = screen;
            for (const QScreen *each : QGuiApplication::screens()) {
                if (each->availableGeometry().height() > screen.height())
                    screen = each->availableGeometry();
            }
            if (screen == first)
                QSKIP("no screen taller than the window's");
            place = "full height";
        }
        if (place == "full height")
            frame = QRect(screen.left() + 100, screen.top(), frame.width(), screen.height());
        else if (!place.isEmpty())
            frame.moveBottom(screen.bottom());
        if (place == "bottom right")
            frame.moveRight(screen.right());
        placeFrame(*window, frame);

        const QList<QWidget *> before = QApplication::topLevelWidgets();
        window->ui->actionNew->trigger();
        MainForm *opened = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget) && qobject_cast<MainForm *>(widget))
                opened = static_cast<MainForm *>(widget);
        }
        QVERIFY(opened);
        const QPointer<MainForm> guard(opened);
        QVERIFY(QTest::qWaitForWindowExposed(opened));
        qInfo("opener's frame %d,%d %dx%d; the new window's %d,%d %dx%d on %d,%d %dx%d", frame.x(), frame.y(),
              frame.width(), frame.height(), opened->frameGeometry().x(), opened->frameGeometry().y(),
              opened->frameGeometry().width(), opened->frameGeometry().height(), screen.x(), screen.y(),
              screen.width(), screen.height());
        bool inside = false;
        for (const QScreen *each : QGuiApplication::screens())
            inside = inside || each->availableGeometry().contains(opened->frameGeometry());
        // The picture of the screen both stand on (the platform composes
        // its first screen only).
        if (QGuiApplication::primaryScreen()->geometry().contains(frame))
            QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
                grabFolder() + "/new-window-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png"));
        opened->close();
        QTRY_VERIFY(!guard);
        QVERIFY(inside);
    }

    // A window closed last comes back where it was, its frame where the
    // user left it: also one that fills the screen's height.
    void restoredWindowComesBackWhereItWas_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("full height") << "full height";
        QTest::newRow("top left") << "top left";
        QTest::newRow("middle") << "middle";
        QTest::newRow("bottom right") << "bottom right";
    }
    void restoredWindowComesBackWhereItWas()
    {
        QFETCH(QString, place);
        const QRect screen = window->screen()->availableGeometry();
        QRect frame(screen.topLeft(), QSize(1020, 704));
        if (place == "full height")
            frame = QRect(screen.left() + 100, screen.top(), 1020, screen.height());
        else if (place == "middle")
            frame.moveCenter(screen.center());
        else if (place == "bottom right")
            frame.moveBottomRight(screen.bottomRight());
        placeFrame(*window, frame);
        window->close();

        window = std::make_unique<MainForm>();
        showActive(false);
        qInfo("saved frame %d,%d %dx%d; restored %d,%d %dx%d", frame.x(), frame.y(), frame.width(),
              frame.height(), window->frameGeometry().x(), window->frameGeometry().y(),
              window->frameGeometry().width(), window->frameGeometry().height());
        QVERIFY(window->screen()->grabWindow(0).save(grabFolder() + "/restored-window-" +
                                                     QString(QTest::currentDataTag()).replace(' ', '-') +
                                                     ".png"));
        QCOMPARE(window->frameGeometry(), frame);
        QVERIFY(screen.contains(window->frameGeometry()));
    }

    // The About box shows its credits whole, GeoNames' beside Natural Earth's.
    void aboutBoxShowsTheCredits()
    {
        AboutDialog about(window.get());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *credits = about.findChild<QTextBrowser *>("textBrowser");
        QVERIFY(credits);
        const QString text = credits->toPlainText();
        QVERIFY(text.contains("Natural Earth"));
        QVERIFY(text.contains("GeoNames"));
        QVERIFY(text.contains("CC BY 4.0"));
        QCOMPARE(credits->verticalScrollBar()->maximum(), 0); // nothing to scroll to
        QVERIFY(credits->document()->size().height() <= credits->viewport()->height());
        QVERIFY(about.grab().save(grabFolder() + "/about-box.png"));
    }

    // The timed-trace dialog is wide enough for its title.
    void timedTraceDialogShowsItsTitle()
    {
        TimeTypeDialog dialog(window.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("Type time of trace"));
        QVERIFY(dialog.width() >= dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) +
                                      TimeTypeDialog::TitleBarAllowance);
        QVERIFY(dialog.grab().save(grabFolder() + "/timed-trace-dialog.png"));
    }
};

int main(int argc, char **argv)
{
    // The names of the report's addresses come from the test alone: no
    // lookup leaves the process.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    // A screen 1600 pixels wide to maximise into, and a taller one beside it
    // (the platform takes the screens in the order of their names).
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile config(screens.filePath("screens.json"));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(R"({"screens": [{"name": "1-wide", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96}, {"name": "2-tall", "x": 1600, "y": 0, "width": 1280, "height": 1200,
                          "logicalDpi": 96}]})") < 0)
            return 1;
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestWindowUse test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowuse.moc"
