// A new report frame: its tabs, its target bar and the wiring of the form.
#include "funtextbrowser.h"
#include "grabfolder.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreedelegate.h"
#include "testsettings.h"
#include "timetypedialog.h"
#include "ui_timetypedialog.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

class TestReportTabsFrame : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void objectNames();
    void initialState();
    void statisticsTreesSortNewestFirst();
    void barsEnableMirrored();
    void smartTogglesPortBox();
    void timeDialog();
    void picture();

private:
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<QWidget> top;
    ReportTabsFrame *frame = nullptr;
};

void TestReportTabsFrame::initTestCase()
{
    settings = std::make_unique<TestSettings>();
}

void TestReportTabsFrame::init()
{
    // Each test slot gets a new parent widget, so widget state left by one slot does not carry
    // into the next.
    top = std::make_unique<QWidget>();
    // The frame is a child of top, so destroying top in cleanup also deletes the frame; the raw
    // pointer does not own it.
    frame = new ReportTabsFrame(top.get());
    // initialState checks that this object name survives construction.
    frame->setObjectName("ReportFrame");
    // The frame is not placed in a layout inside top, so both are sized separately; this fixes the
    // size of the images that picture saves.
    top->resize(900, 600);
    frame->resize(900, 600);
}

void TestReportTabsFrame::cleanup()
{
    // Resetting top deletes the frame as its child, so the pointer is cleared afterwards to avoid
    // leaving it dangling.
    top.reset();
    frame = nullptr;
}

void TestReportTabsFrame::objectNames()
{
    // The window and the other parts of the frame reach these widgets by name.
    const char *names[] = {"frame",
                           "label",
                           "TargetAddrComboBox",
                           "label_2",
                           "SmartTargetCheckBox",
                           "TargetPortSpinBox",
                           "RunStopButton",
                           "TraceStyleComboBox",
                           "frame_3",
                           "ReportTabs",
                           "TraceReportTab",
                           "TraceReportSplitter",
                           "SmallLatencyGraphView",
                           "TraceReportTree",
                           "SynopsisTab",
                           "SynopsisProgressFrame",
                           "SynopsisProgressMessage",
                           "progressBar",
                           "label_6",
                           "TempSynopsisLabel",
                           "SynopsisTextBrowser",
                           "TraceChartTab",
                           "GrapfToolBarOuterFrame",
                           "LabelsCheckBox",
                           "line",
                           "frame_4",
                           "StairsRadioButton",
                           "BarsRadioButton",
                           "CandlesRadioButton",
                           "line_2",
                           "MirroredCheckBox",
                           "LatGraphScroll",
                           "LatGraphView",
                           "GeoTab",
                           "DisabledMapLabel",
                           "MapToolbar",
                           "label_5",
                           "comboBox",
                           "cb_CountryNames",
                           "cb_StateNames",
                           "cb_Roads",
                           "MapFrame",
                           "StatusFrame",
                           "label_3",
                           "StatusTextLabel",
                           "ZoomToolbarFrame",
                           "tb_ZoomIn",
                           "tb_ZoomOut",
                           "TraceLogTab",
                           "logsplitter",
                           "groupBox_3",
                           "LogTextBrowser",
                           "groupBox_4",
                           "SessionLogTextBrowser",
                           "StatisticsTab",
                           "statsplitter",
                           "groupBox",
                           "SessionStatTreeWidget",
                           "groupBox_2",
                           "StatTreeWidget"};
    // findChild searches recursively by default, and the name is passed as the failure message, so
    // a missing widget is reported by its name.
    for (const char *name : names)
        QVERIFY2(frame->findChild<QWidget *>(name), name);
    // qobject_cast returns null unless the synopsis browser really is a FunTextBrowser.
    QVERIFY(qobject_cast<FunTextBrowser *>(frame->ui->SynopsisTextBrowser));
    // Index 2 is the last of the three trace styles; initialState checks that the count is 3.
    QCOMPARE(frame->ui->TraceStyleComboBox->itemText(2), QString("Continuous Trace"));
    QCOMPARE(frame->ui->comboBox->itemText(6), QString("All"));
}

void TestReportTabsFrame::initialState()
{
    // This binds the generated form struct behind frame->ui so the checks below stay short.
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    QCOMPARE(frame->objectName(), QString("ReportFrame"));
    QCOMPARE(ui.ReportTabs->count(), 6);
    // The tab titles must appear in this exact order, because the export and print tests choose
    // tabs by index (0 to 5).
    const QStringList tabs = {"Report", "Synopsis", "Charts", "Geo", "Log", "Stats"};
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(ui.ReportTabs->tabText(i), tabs[i]);
    QCOMPARE(ui.ReportTabs->currentIndex(), 0);
    QCOMPARE(ui.TraceReportTree->topLevelItemCount(), 0);
    QCOMPARE(ui.TraceReportTree->columnCount(), 12);
    QCOMPARE(ui.TraceReportTree->headerItem()->text(1), QString("IP Address"));
    // The report tree's header height is checked as an exact pixel value, so a change of header
    // style or font in the frame breaks this check.
    QCOMPARE(ui.TraceReportTree->header()->sizeHint().height(), 17);
    // The port box starts at its largest value and disabled, because the smart-target box starts
    // checked; smartTogglesPortBox checks the link between them.
    QCOMPARE(ui.TargetPortSpinBox->value(), 65535);
    QVERIFY(!ui.TargetPortSpinBox->isEnabled());
    QVERIFY(ui.SmartTargetCheckBox->isChecked());
    QCOMPARE(ui.RunStopButton->text(), QString("Trace"));
    QCOMPARE(ui.TraceStyleComboBox->count(), 3);
    QCOMPARE(ui.TraceStyleComboBox->currentIndex(), 0);
    QVERIFY(ui.TraceStyleComboBox->isEnabled());
    // The map combo box starts on its second entry, index 1, not the first.
    QCOMPARE(ui.comboBox->currentIndex(), 1);

    // The Geo tab shows only the "disabled" message.
    QVERIFY(!ui.DisabledMapLabel->isHidden());
    // isHidden is used instead of isVisible because top is never shown in this slot, so isVisible
    // would return false for every widget and prove nothing.
    QVERIFY(ui.MapToolbar->isHidden());
    QVERIFY(ui.MapFrame->isHidden());
    QVERIFY(ui.StatusFrame->isHidden());
    QVERIFY(ui.SynopsisTextBrowser->isHidden());
    QVERIFY(ui.SynopsisProgressFrame->isHidden());

    // The attribution label sits on the map frame at a fixed place; the export test expects the
    // credit inside this same 250 by 20 area.
    QVERIFY(frame->attributionLabel);
    QCOMPARE(frame->attributionLabel->parent(), ui.MapFrame);
    QCOMPARE(frame->attributionLabel->geometry(), QRect(15, 15, 250, 20));
    QVERIFY(frame->attributionLabel->text().isEmpty());
    // These check the frame's own bookkeeping fields before any trace has run: -1, a null time,
    // false flags and empty title lines.
    QCOMPARE(frame->synopsisOnShow, -1);
    QVERIFY(frame->stopTime.isNull());
    QVERIFY(!frame->portEdited);
    QVERIFY(!frame->runRow);
    QVERIFY(frame->chartTitleLine1.isEmpty() && frame->chartTitleLine2.isEmpty());
    // The report tree draws its cells through the frame's own delegate.
    QCOMPARE(ui.TraceReportTree->itemDelegate(), frame->delegate);
    QCOMPARE(ui.LatGraphScroll->widget(), ui.LatGraphView);
    // Both graph views read the report tree's model, so they plot the same rows the tree shows.
    QCOMPARE(ui.LatGraphView->model(), ui.TraceReportTree->model());
    QCOMPARE(ui.SmallLatencyGraphView->model(), ui.TraceReportTree->model());
    // Only the large chart starts with the mirrored-for-bars choice on.
    QVERIFY(ui.LatGraphView->isMirroredForBars());
    QVERIFY(!ui.SmallLatencyGraphView->isMirroredForBars());
}

void TestReportTabsFrame::statisticsTreesSortNewestFirst()
{
    // Both statistics trees must look and sort the same to the user; the only difference checked
    // is whether Qt's own sorting is enabled.
    for (QTreeWidget *tree : {frame->ui->SessionStatTreeWidget, frame->ui->StatTreeWidget}) {
        QCOMPARE(tree->columnCount(), 9);
        QCOMPARE(tree->headerItem()->text(6), QString("Trace Ended"));
        // "Vital Statistics" grows with every trace and places its rows
        // itself (Qt's sorting re-sorts the whole tree at each new row); to
        // the user both trees sort alike.
        QCOMPARE(tree->isSortingEnabled(), tree == frame->ui->StatTreeWidget);
        QVERIFY(tree->header()->isSortIndicatorShown());
        QVERIFY(tree->header()->sectionsClickable());
        // The sort indicator is on column 6 ("Trace Ended") in descending order, so the newest
        // trace is listed first.
        QCOMPARE(tree->header()->sortIndicatorSection(), 6);
        QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(!tree->rootIsDecorated());
        // Column widths are fixed: 250 pixels for the first column and 80 pixels for column 7.
        QCOMPARE(tree->columnWidth(0), 250);
        QCOMPARE(tree->columnWidth(7), 80);
    }
}

void TestReportTabsFrame::barsEnableMirrored()
{
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    // The mirrored box is enabled only while the bars style is chosen. setChecked emits toggled
    // synchronously, so each check runs right after the state it depends on has changed.
    QVERIFY(!ui.MirroredCheckBox->isEnabled());
    ui.BarsRadioButton->setChecked(true);
    QVERIFY(ui.MirroredCheckBox->isEnabled());
    // Choosing bars also switches the large chart to graph style 1.
    QCOMPARE(ui.LatGraphView->graphStyle(), 1);
    ui.CandlesRadioButton->setChecked(true);
    QVERIFY(!ui.MirroredCheckBox->isEnabled());
}

void TestReportTabsFrame::smartTogglesPortBox()
{
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    // Unchecking smart targeting enables the port box, and checking it again disables the box;
    // both changes happen synchronously through the signal.
    ui.SmartTargetCheckBox->setChecked(false);
    QVERIFY(ui.TargetPortSpinBox->isEnabled());
    ui.SmartTargetCheckBox->setChecked(true);
    QVERIFY(!ui.TargetPortSpinBox->isEnabled());
}

void TestReportTabsFrame::timeDialog()
{
    // The dialog lives on the stack with the frame as its parent. It is destroyed at the end of
    // this slot, before cleanup deletes the frame, so the frame never deletes a stack object.
    TimeTypeDialog dialog(frame);
    QCOMPARE(dialog.windowTitle(), QString("Type time of trace"));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.minimumSize(), QSize(220, 120));
    // The maximum height equals the 120-pixel minimum height, so the dialog can only grow in
    // width.
    QCOMPARE(dialog.maximumSize().height(), 120); // as wide as its title needs
    // A new dialog proposes ten minutes.
    QCOMPARE(dialog.ui->HourSpinBox->value(), 0);
    QCOMPARE(dialog.ui->MinSpinBox->value(), 10);
    QCOMPARE(dialog.ui->SecSpinBox->value(), 0);
    // The limits are 1000 hours, and 60 for both minutes and seconds.
    QCOMPARE(dialog.ui->HourSpinBox->maximum(), 1000);
    QCOMPARE(dialog.ui->MinSpinBox->maximum(), 60);
    QCOMPARE(dialog.ui->SecSpinBox->maximum(), 60);
    QVERIFY(dialog.ui->OkButton->isDefault());
    QCOMPARE(dialog.ui->OkButton->text(), QString("Accept"));
    // The dialog must be exposed before grab, or the saved image may not show its painted
    // contents.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.grab().save(grabFolder() + "/timetypedialog.png"));
    // Clicking Cancel must end the dialog with the Rejected result.
    dialog.ui->CancelButton->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestReportTabsFrame::picture()
{
    // The parent top is shown, not the frame, because a child widget only appears on screen with
    // its window.
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    const QString dir = grabFolder();
    // Each tab is made current before grabbing, because the tab widget only paints its current
    // page; the images are saved as tab0.png to tab5.png.
    for (int i = 0; i < frame->ui->ReportTabs->count(); ++i) {
        frame->ui->ReportTabs->setCurrentIndex(i);
        QVERIFY(frame->grab().save(QString("%1/tab%2.png").arg(dir).arg(i)));
    }
}

QTEST_MAIN(TestReportTabsFrame)
#include "tst_reporttabsframe.moc"
