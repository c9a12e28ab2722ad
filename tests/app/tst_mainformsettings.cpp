// The main window against its settings: defaults of a fresh store, the
// option panels, window state and column layout across close and reopen,
// the preferences reaching every window, and the start-up update check.
#include "asnresolver.h"
#include "geohttppeer.h"
#include "mainform.h"
#include "modalpoll.h"
#include "preferencesdialog.h"
#include "qinspectorpanel.h"
#include "reporttabsframe.h"
#include "reporttreevocabulary.h"
#include "rvtlogger.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "ui_upgradedialog.h"
#include "upgradedialog.h"
#include "versionchecker.h"
#include "windowplacement.h"
#include "freshwindowstore.h"

#include <QtTest>

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>

#include <memory>

namespace
{

// Shows the window and waits until it is active. It then polls until firstActivation clears,
// because the first-activation step applies the stored layout and writes flags, and the tests
// below read both.
void activate(MainForm &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(!window.firstActivation);
}

// Reads a key from the default QSettings as an int. A missing key gives an invalid QVariant and so
// 0, so a missing key and a stored 0 look the same; absence is checked with contains() instead.
int stored(const char *key)
{
    return QSettings().value(QLatin1String(key)).toInt();
}

} // namespace

// Each private slot is one test, and a slot with a _data twin runs once for every row added there.
class TestMainFormSettings : public FreshWindowStoreTest
{
    Q_OBJECT

private slots:
    void freshStore()
    {
        // Runs against an empty store. The window is activated first so that the first-activation
        // step has run before the panels, the stored flags and the focus are checked.
        MainForm window;
        activate(window);
        Ui::MainFormClass &ui = *window.ui;
        QVERIFY(window.useUTC);
        // LogLevel is a process-wide atomic, so a test that changes it must set it back;
        // storedPreferences does this.
        QCOMPARE(RVTLogger::LogLevel.load(), 0);
        QCOMPARE(MainForm::GlobalResolver->dataSource.load(), RisSource);
        // On a fresh store all three inspector panels start expanded and enabled.
        for (QInspectorPanel *panel : {ui.StandartOptionsFrame, ui.AdvPDetailsFrame, ui.AdvTDetailsFrame}) {
            QVERIFY(panel->isExpanded());
            QVERIFY(panel->isEnabled());
        }
        // readprefs wrote what the first activation then found.
        QCOMPARE(stored("General/advoppdisable"), 0);
        QCOMPARE(stored("General/advoptdisable"), 0);
        QVERIFY(ui.ICMPRadioButton->isChecked());
        // With ICMP selected the source-port group is disabled.
        QVERIFY(!ui.SourcePortGroupBox->isEnabled());
        QVERIFY(ui.TModeNoneRadioButton->isChecked());
        QVERIFY(ui.SmartLengthCheckBox->isChecked());
        QCOMPARE(ui.PLengthSpinBox->value(), 64);
        QCOMPARE(ui.LifetimeSpinBox->value(), 800);
        QVERIFY(ui.NoneTosRadioButton->isChecked());
        QCOMPARE(ui.MaxTTLSpinBox->value(), 30);
        QVERIFY(ui.RandomISeqNumCheckBox->isChecked());
        QCOMPARE(ui.InitSeqNumSpinBox->value(), 1);
        QCOMPARE(ui.WAheadLimitSpinBox->value(), 5);
        QCOMPARE(ui.MinScatterSpinBox->value(), 20);
        QCOMPARE(ui.MinPpTTLSpinBox->value(), 2);
        QCOMPARE(ui.MaxPpTTLSpinBox->value(), 10);
        QVERIFY(ui.StopICMPCheckBox->isChecked());
        Ui::ReportTabsFrameClass &report = *ui.ReportFrame->ui;
        QVERIFY(!report.LabelsCheckBox->isChecked());
        QVERIFY(report.StairsRadioButton->isChecked());
        QVERIFY(!report.MirroredCheckBox->isChecked());
        QHeaderView *header = report.TraceReportTree->header();
        // All eleven report columns, indexes 0 to 10, are visible on a fresh store.
        for (int n = 0; n < 11; ++n)
            QVERIFY(!header->isSectionHidden(n));
        // After activation the focus rests on the target address combo.
        QCOMPARE(QApplication::focusWidget(), report.TargetAddrComboBox);
        window.close();
    }

    void portsFollowTheProtocol()
    {
        // The window is never shown here, because the protocol radios change the ports on their
        // own.
        MainForm window;
        Ui::MainFormClass &ui = *window.ui;
        QSpinBox *target = ui.ReportFrame->ui->TargetPortSpinBox;
        // Selecting TCP gives source port 53 with random source off, and target port 80.
        ui.TCPRadioButton->setChecked(true);
        QCOMPARE(ui.SPortSpinBox->value(), 53);
        QVERIFY(!ui.RandomSPortCheckBox->isChecked());
        QCOMPARE(target->value(), 80);
        {
            // The UDP ports are written after the window was built, so seeing them on the UDP
            // switch shows that the ports are read from the store when the protocol changes, not
            // at construction.
            QSettings store;
            store.setValue("ports/udp/source", 4000);
            store.setValue("ports/udp/destination", 33434);
        }
        ui.UDPRadioButton->setChecked(true);
        QCOMPARE(ui.SPortSpinBox->value(), 4000);
        QCOMPARE(target->value(), 33434);
        // The user's own ports survive protocol switches.
        ui.SPortSpinBox->setValue(1111);
        // After these hand edits, switching back to TCP keeps 1111 and 2222 instead of putting
        // back 53 and 80.
        target->setValue(2222);
        ui.TCPRadioButton->setChecked(true);
        QCOMPARE(ui.SPortSpinBox->value(), 1111);
        QCOMPARE(target->value(), 2222);
    }

    void unknownProtocolKeepsTheForm()
    {
        // With an out-of-range protocol of 7 and a chart kind of 9, the form keeps ICMP and the
        // stairs chart. Unlike a fresh store, the source-port group ends up enabled here.
        QSettings().setValue("inspectors/standard/protocol", 7);
        QSettings().setValue("charts/kindofchart", 9);
        MainForm window;
        QVERIFY(window.ui->ICMPRadioButton->isChecked());
        QVERIFY(window.ui->SourcePortGroupBox->isEnabled());
        QVERIFY(window.ui->ReportFrame->ui->StairsRadioButton->isChecked());
    }

    void optionsSurviveRestart()
    {
        {
            // This first window lives only inside the block, so its destructor has run before the
            // stored keys are read and the second window is built.
            MainForm window;
            activate(window);
            Ui::MainFormClass &ui = *window.ui;
            ui.TCPRadioButton->setChecked(true);
            ui.BasicTCPCheckBox->setChecked(true);
            ui.TModeFINRadioButton->setChecked(true);
            ui.SmartLengthCheckBox->setChecked(false);
            ui.PLengthSpinBox->setValue(100);
            ui.LifetimeSpinBox->setValue(1200);
            ui.MinDelayRadioButton->setChecked(true);
            ui.MaxTTLSpinBox->setValue(20);
            ui.RandomISeqNumCheckBox->setChecked(false);
            ui.InitSeqNumSpinBox->setValue(77);
            ui.WAheadLimitSpinBox->setValue(3);
            ui.MinScatterSpinBox->setValue(40);
            ui.MinPpTTLSpinBox->setValue(3);
            ui.MaxPpTTLSpinBox->setValue(8);
            ui.StopICMPCheckBox->setChecked(false);
            ui.ReportFrame->ui->LabelsCheckBox->setChecked(true);
            ui.ReportFrame->ui->BarsRadioButton->setChecked(true);
            ui.ReportFrame->ui->MirroredCheckBox->setChecked(true);
            ui.AdvPDetailsFrame->setExpanded(false);
            // After hiding the toolbar text the toolbar is 39 high, and the reopened window must
            // come back with the same height.
            ui.actionHideToolbarText->trigger();
            QCOMPARE(window.toolbarHeight, 39);
            window.close();
        }
        // Choosing TCP is stored as protocol 2, and the hidden toolbar text is stored as 0.
        QCOMPARE(stored("inspectors/standard/protocol"), 2);
        QCOMPARE(stored("General/tbtextvisible"), 0);

        // The second window is built from the same store and must show every option set above.
        MainForm window;
        activate(window);
        Ui::MainFormClass &ui = *window.ui;
        QVERIFY(ui.TCPRadioButton->isChecked());
        QVERIFY(ui.BasicTCPCheckBox->isChecked());
        QVERIFY(ui.TModeFINRadioButton->isChecked());
        QVERIFY(!ui.SmartLengthCheckBox->isChecked());
        QCOMPARE(ui.PLengthSpinBox->value(), 100);
        QCOMPARE(ui.LifetimeSpinBox->value(), 1200);
        QVERIFY(ui.MinDelayRadioButton->isChecked());
        QCOMPARE(ui.MaxTTLSpinBox->value(), 20);
        QVERIFY(!ui.RandomISeqNumCheckBox->isChecked());
        QCOMPARE(ui.InitSeqNumSpinBox->value(), 77);
        QCOMPARE(ui.WAheadLimitSpinBox->value(), 3);
        QCOMPARE(ui.MinScatterSpinBox->value(), 40);
        QCOMPARE(ui.MinPpTTLSpinBox->value(), 3);
        QCOMPARE(ui.MaxPpTTLSpinBox->value(), 8);
        QVERIFY(!ui.StopICMPCheckBox->isChecked());
        QVERIFY(ui.ReportFrame->ui->LabelsCheckBox->isChecked());
        QVERIFY(ui.ReportFrame->ui->BarsRadioButton->isChecked());
        QVERIFY(ui.ReportFrame->ui->MirroredCheckBox->isChecked());
        QVERIFY(!ui.AdvPDetailsFrame->isExpanded());
        // The other advanced panel was never touched, so it stays expanded; only the probe panel's
        // collapse was stored.
        QVERIFY(ui.AdvTDetailsFrame->isExpanded());
        QCOMPARE(window.toolbarHeight, 39);
        QCOMPARE(ui.mainToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // The action's label changes so that it offers to show the text again.
        QCOMPARE(ui.actionHideToolbarText->text(), QStringLiteral("Show Toolbar Text"));
    }

    void storedPreferences_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<int>("source");
        // Log levels are held to the range 0 to 10: a stored 25 reads as 10, -3 reads as 0, and 6
        // reads as 6.
        QTest::newRow("log level 25") << "General/loglevel" << 25 << 10 << int(RisSource);
        QTest::newRow("log level -3") << "General/loglevel" << -3 << 0 << int(RisSource);
        QTest::newRow("log level 6") << "General/loglevel" << 6 << 6 << int(RisSource);
        // For datasources/asn, 1 picks NedrikSource and 2 picks CymruSource. A 0, or an unknown
        // value such as 7, falls back to RisSource.
        QTest::newRow("Nedrik, as stored before") << "datasources/asn" << 1 << 0 << int(NedrikSource);
        QTest::newRow("Cymru") << "datasources/asn" << 2 << 0 << int(CymruSource);
        QTest::newRow("unknown source") << "datasources/asn" << 7 << 0 << int(RisSource);
        QTest::newRow("RIPE") << "datasources/asn" << 0 << 0 << int(RisSource);
    }

    void storedPreferences()
    {
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(int, logLevel);
        QFETCH(int, source);
        // The value is written before construction, because the window reads these preferences
        // without being shown or activated.
        QSettings().setValue(key, value);
        MainForm window;
        QCOMPARE(RVTLogger::LogLevel.load(), logLevel);
        QCOMPARE(int(MainForm::GlobalResolver->dataSource.load()), source);
        // LogLevel is process-wide, so it is reset here to let later tests start from 0.
        RVTLogger::LogLevel = 0;
    }

    void closedBeforeActivationKeepsTheStore()
    {
        {
            QSettings store;
            // Puts in stored state that a closing window would normally overwrite: a collapsed
            // standard panel, and column 3 hidden at position 8 under layout version 2.1.
            store.setValue("General/stdoptstate", 0);
            store.setValue("reportcols/version", "2.1");
            store.setValue("reportcols/3/vis", 0);
            store.setValue("reportcols/3/pos", 8);
        }
        {
            // This window is closed while firstActivation still holds, so it has restored nothing
            // and must write nothing back.
            MainForm window;
            QVERIFY(window.firstActivation);
            window.close();
        }
        QCOMPARE(stored("General/stdoptstate"), 0);
        QCOMPARE(stored("reportcols/3/vis"), 0);
        QCOMPARE(stored("reportcols/3/pos"), 8);
        // Column 0's position was never written, which shows that no layout save took place.
        QVERIFY(!QSettings().contains("reportcols/0/pos"));

        MainForm window;
        activate(window);
        // After a real activation the stored state is applied: the standard panel is collapsed and
        // column 3 is hidden.
        QVERIFY(!window.ui->StandartOptionsFrame->isExpanded());
        QHeaderView *header = window.ui->ReportFrame->ui->TraceReportTree->header();
        QVERIFY(header->isSectionHidden(3));
        // The filler column stays at its own visual index, even though column 3 was stored at
        // position 8.
        QCOMPARE(header->visualIndex(FillerColumn), int(FillerColumn));
        window.close();
        // Closing after an activation does save the layout, with column 0 at position 0.
        QCOMPARE(stored("reportcols/0/pos"), 0);
    }

    void switchedOffPanelStaysShut()
    {
        {
            QSettings store;
            // The probe panel is switched off but stored as expanded, and being switched off wins.
            store.setValue("General/advoppdisable", 1);
            store.setValue("General/advoppstate", 1);
        }
        MainForm window;
        activate(window);
        QInspectorPanel *probe = window.ui->AdvPDetailsFrame;
        QVERIFY(!probe->isExpanded());
        QVERIFY(!probe->isEnabled());
        // Only the probe panel is affected; the other advanced panel stays enabled.
        QVERIFY(window.ui->AdvTDetailsFrame->isEnabled());
        window.close();
        // Closing stores the shut panel's state as 0, which replaces the stale expanded flag.
        QCOMPARE(stored("General/advoppstate"), 0);
    }

    // OK in one window's preferences reaches every open window at once.
    void preferencesReachEveryWindow()
    {
        MainForm first;
        // The second window names the first as its opener through the third constructor argument.
        MainForm second(nullptr, Qt::WindowFlags(), &first);
        {
            // The dialog is opened for the first window only, yet pressing OK must also reach the
            // second.
            PreferencesDialog dialog(&first, &first);
            dialog.findChild<QCheckBox *>("EnableAdvPOptCheckBox")->setChecked(false);
            dialog.findChild<QCheckBox *>("EnableAdvTOptCheckBox")->setChecked(true);
            dialog.findChild<QRadioButton *>("LocalRadioButton")->setChecked(true);
            dialog.findChild<QPushButton *>("OkButton")->click();
        }
        QCOMPARE(stored("General/advoppdisable"), 1);
        for (MainForm *window : {&first, &second}) {
            QVERIFY(!window->ui->AdvPDetailsFrame->isExpanded());
            QVERIFY(!window->ui->AdvPDetailsFrame->isEnabled());
            QVERIFY(window->ui->AdvTDetailsFrame->isEnabled());
            QVERIFY(!window->ui->actionShowAdvPDetailsOpt->isChecked());
            // Picking LocalRadioButton turns off useUTC in both windows.
            QVERIFY(!window->useUTC);
        }
        {
            // This time the dialog is opened from the second window. Re-enabling the probe panel
            // expands it again in both windows.
            PreferencesDialog dialog(&second, &second);
            dialog.findChild<QCheckBox *>("EnableAdvPOptCheckBox")->setChecked(true);
            dialog.findChild<QPushButton *>("OkButton")->click();
        }
        for (MainForm *window : {&first, &second}) {
            QVERIFY(window->ui->AdvPDetailsFrame->isExpanded());
            QVERIFY(window->ui->AdvPDetailsFrame->isEnabled());
        }
    }

    void restoreDefaults()
    {
        // Every option is moved off its default before the reset buttons are pressed, so a reset
        // that misses one field would show.
        MainForm window;
        Ui::MainFormClass &ui = *window.ui;
        ui.InitSeqNumSpinBox->setValue(500);
        ui.RandomISeqNumCheckBox->setChecked(false);
        ui.LifetimeSpinBox->setValue(3000);
        ui.MaxTTLSpinBox->setValue(12);
        ui.PLengthSpinBox->setValue(200);
        ui.SmartLengthCheckBox->setChecked(false);
        ui.MinDelayRadioButton->setChecked(true);
        ui.MinScatterSpinBox->setValue(90);
        ui.MinPpTTLSpinBox->setValue(4);
        ui.MaxPpTTLSpinBox->setValue(6);
        ui.StopICMPCheckBox->setChecked(false);
        ui.WAheadLimitSpinBox->setValue(9);
        {
            PreferencesDialog dialog(&window, &window);
            // The two reset buttons put the main window's fields back at once. The values checked
            // below are the same defaults that freshStore sees.
            dialog.findChild<QPushButton *>("AdvPResetButton")->click();
            dialog.findChild<QPushButton *>("AdvTResetButton")->click();
            // Cancelled: the reset stays, nothing is stored.
            dialog.findChild<QPushButton *>("CancelButton")->click();
        }
        QCOMPARE(ui.InitSeqNumSpinBox->value(), 1);
        QVERIFY(ui.RandomISeqNumCheckBox->isChecked());
        QCOMPARE(ui.LifetimeSpinBox->value(), 800);
        QCOMPARE(ui.MaxTTLSpinBox->value(), 30);
        QCOMPARE(ui.PLengthSpinBox->value(), 64);
        QVERIFY(ui.SmartLengthCheckBox->isChecked());
        QVERIFY(ui.NoneTosRadioButton->isChecked());
        QCOMPARE(ui.MinScatterSpinBox->value(), 20);
        QCOMPARE(ui.MinPpTTLSpinBox->value(), 2);
        QCOMPARE(ui.MaxPpTTLSpinBox->value(), 10);
        QVERIFY(ui.StopICMPCheckBox->isChecked());
        QCOMPARE(ui.WAheadLimitSpinBox->value(), 5);
        // The absent lifetime key shows that nothing reached the store.
        QVERIFY(!QSettings().contains("inspectors/pdetails/lifetime"));
    }

    void geometryComesBackOnScreen()
    {
        // availableGeometry leaves out reserved areas such as taskbars.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        {
            MainForm window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The window is moved 4000 px past the primary screen's bottom-right corner, and
            // closing stores that spot.
            window.setGeometry(screen.right() + 4000, screen.bottom() + 4000, 700, 500);
            window.close();
        }
        MainForm window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The reopened window must overlap the screen; if it does not, the failure message prints
        // its x and y.
        QVERIFY2(screen.intersects(window.geometry()), qPrintable(QStringLiteral("%1,%2").arg(
                                                            window.geometry().x()).arg(window.geometry().y())));
        QVERIFY(window.geometry().width() <= screen.width());
    }

    void clampToScreens_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        // The rows use a left screen of 1920x1080 at the origin and a right screen of 1280x1024
        // beside it.
        QTest::newRow("inside") << QRect(100, 100, 800, 600) << QList<QRect>{left} << QRect(100, 100, 800, 600);
        // x 4000 lies past the only screen, so the frame is pushed back to its right edge: 1920 -
        // 800 = 1120. y 300 already fits.
        QTest::newRow("gone screen") << QRect(4000, 300, 800, 600) << QList<QRect>{left}
                                     << QRect(1120, 300, 800, 600);
        // A frame above and to the left of the screen moves to 0,0 and keeps its size.
        QTest::newRow("above and left") << QRect(-500, -300, 800, 600) << QList<QRect>{left}
                                        << QRect(0, 0, 800, 600);
        // A frame larger than the screen is shrunk to exactly the screen.
        QTest::newRow("too large") << QRect(10, 10, 3000, 2000) << QList<QRect>{left} << QRect(0, 0, 1920, 1080);
        // On the second screen the frame's bottom, 900 + 600 = 1500, is past 1024, so y becomes
        // 1024 - 600 = 424. x 2000 fits.
        QTest::newRow("second screen") << QRect(2000, 900, 800, 600) << QList<QRect>{left, right}
                                       << QRect(2000, 424, 800, 600);
    }

    void clampToScreens()
    {
        QFETCH(QRect, frame);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(::clampToScreens(frame, screens), placed);
    }

    // A window opened from another stands a step lower and to the right of
    // it, higher or to the left where that would leave its screen.
    void cascadedFrame_data()
    {
        QTest::addColumn<QRect>("opener");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        const QRect left(0, 0, 1600, 1000);
        const QRect right(1600, 0, 1280, 1200);
        // With a step of 24 and room below: 100 + 24 = 124 on both axes.
        QTest::newRow("room below") << QRect(100, 100, 800, 600) << QList<QRect>{left}
                                    << QRect(124, 124, 800, 600);
        // The bottom at 400 + 600 = 1000 meets the screen's bottom, so the step goes up instead:
        // 400 - 24 = 376, while x still goes to 124.
        QTest::newRow("at the bottom")
            << QRect(100, 400, 800, 600) << QList<QRect>{left} << QRect(124, 376, 800, 600);
        // The right edge at 800 + 800 = 1600 and the bottom at 1000 both touch the screen edges,
        // so the frame steps back on both axes: 776, 376.
        QTest::newRow("bottom right")
            << QRect(800, 400, 800, 600) << QList<QRect>{left} << QRect(776, 376, 800, 600);
        // A frame as tall as the screen can move neither up nor down, so y stays 0 and only x
        // steps to 124.
        QTest::newRow("full height") << QRect(100, 0, 800, 1000) << QList<QRect>{left}
                                     << QRect(124, 0, 800, 1000);
        // Measured against the taller right screen, which is 1200 high: y stays 0 and x becomes
        // 1700 + 24 = 1724.
        QTest::newRow("taller screen")
            << QRect(1700, 0, 800, 1200) << QList<QRect>{left, right} << QRect(1724, 0, 800, 1200);
    }
    void cascadedFrame()
    {
        QFETCH(QRect, opener);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        // The step of 24 used in the rows above is passed here.
        QCOMPARE(::cascadedFrame(opener, 24, screens), placed);
    }

    // Where a window stood, read back from what saveGeometry gave: its frame
    // and margins; nothing for a maximised window or other data.
    void savedPlacement()
    {
        // A plain QWidget is enough, because savedPlacement only reads the bytes that saveGeometry
        // gives.
        QWidget shown;
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        // The widget is placed at the screen's top-left. QTRY waits because the window system may
        // apply the new size later.
        shown.setGeometry(
            QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(400, 300)));
        QTRY_COMPARE(shown.size(), QSize(400, 300));
        const std::optional<FramePlacement> placement = ::savedPlacement(shown.saveGeometry());
        QVERIFY(placement);
        // frame is the outer frame, and removing the margins from it gives the client geometry.
        QCOMPARE(placement->frame, shown.frameGeometry());
        QCOMPARE(placement->frame.marginsRemoved(placement->margins), shown.geometry());

        // A maximised window gives no placement, and neither does an empty or unrelated byte
        // array.
        shown.showMaximized();
        QTRY_VERIFY(shown.isMaximized());
        QVERIFY(!::savedPlacement(shown.saveGeometry()));
        QVERIFY(!::savedPlacement(QByteArray()));
        QVERIFY(!::savedPlacement(QByteArray("not a geometry record")));
    }

    void firstMapZoom_data()
    {
        QTest::addColumn<QRect>("tree");
        QTest::addColumn<bool>("zooms");
        QTest::addColumn<QRect>("zoom");
        // Wide: 1654 / 200 > 2549 / 800, so the right edge moves in.
        QTest::newRow("wide") << QRect(10, 20, 800, 280) << true << QRect(10, 20, 775, 200);
        // Tall: the bottom edge moves up a further 25.
        QTest::newRow("tall") << QRect(0, 0, 300, 580) << true << QRect(0, 0, 300, 475);
        // Across the rows the zoom keeps x and y, loses 80 of height, and then loses 25 more from
        // one edge. For example, flat gives 90 - 80 = 10 high and 2000 - 25 = 1975 wide. At 80
        // high nothing is left, so there is no zoom.
        QTest::newRow("no height left") << QRect(0, 0, 400, 80) << false << QRect();
        // A zero width, or an empty rect, also gives no zoom.
        QTest::newRow("no width") << QRect(0, 0, 0, 500) << false << QRect();
        QTest::newRow("empty") << QRect() << false << QRect();
        // narrow gives 2000 - 80 - 25 = 1895 high and keeps its width of 20.
        QTest::newRow("narrow") << QRect(0, 0, 20, 2000) << true << QRect(0, 0, 20, 1895);
        QTest::newRow("flat") << QRect(0, 0, 2000, 90) << true << QRect(0, 0, 1975, 10);
    }

    void firstMapZoom()
    {
        QFETCH(QRect, tree);
        QFETCH(bool, zooms);
        QFETCH(QRect, zoom);
        // The zoom is optional, and its value is compared only when one is expected.
        const std::optional<QRect> rect = firstMapZoomRect(tree);
        QCOMPARE(rect.has_value(), zooms);
        if (zooms)
            QCOMPARE(*rect, zoom);
    }

    void startupUpdateCheck_data()
    {
        // Each row is a raw HTTP reply that the local peer sends back as it is.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("offer");
        // Content-Length 8 covers the whole two-line body. The newer row should lead to an upgrade
        // offer; the same row and the 404 row should not.
        QTest::newRow("newer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n2.8\n190\n") << true;
        QTest::newRow("same") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n2.7\n177\n") << false;
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << false;
    }

    void startupUpdateCheck()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, offer);
        // The peer serves the chosen reply at /versioncheck/ on the port that listen() picked.
        GeoHttpPeer server(GeoHttpPeer::NedrikFormat);
        QVERIFY(server.listen());
        server.setRawReply("/versioncheck/", reply);
        // The checker's address is static and is set before the window is built, because the check
        // is already running once construction returns.
        VersionChecker::setServerAddress(QStringLiteral("http://127.0.0.1:%1/versioncheck/").arg(server.port()));
        // The check is turned on by storing 0 under chkupddisable.
        QSettings().setValue("General/chkupddisable", 0);

        // The offer opens from the event loop, whichever wait runs it.
        ModalPoll<UpgradeDialog> ignore([](UpgradeDialog *offer) { offer->ui->IgnoreButton->click(); });
        // ModalPoll is set up before the window exists, so an offer dialog is answered with Ignore
        // whenever it opens.
        MainForm window;
        // The update action stays disabled while a check is in flight. It is enabled again once
        // the check ends, whatever the reply was.
        QVERIFY(!window.ui->actionUpdate->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window.ui->actionUpdate->isEnabled(), 30000);
        // One check sends exactly one request.
        QCOMPARE(server.rawRequests().size(), 1);
        if (offer)
            QTRY_COMPARE_WITH_TIMEOUT(ignore.answered, 1, 30000);
        // Flushing posted events lets an offer that is still queued appear, so a count of 0 for
        // the same and 404 rows means that no offer was coming.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ignore.answered, offer ? 1 : 0);

        // Windows opened by New never check.
        MainForm second(nullptr, Qt::WindowFlags(), &window);
        // A window opened from another starts with the update action enabled.
        QVERIFY(second.ui->actionUpdate->isEnabled());
        // Processing events gives any check a chance to go out before the request count is
        // compared again.
        QCoreApplication::processEvents();
        QCOMPARE(server.rawRequests().size(), 1);
    }

    void switchedOffUpdateCheck()
    {
        GeoHttpPeer server(GeoHttpPeer::NedrikFormat);
        QVERIFY(server.listen());
        VersionChecker::setServerAddress(QStringLiteral("http://127.0.0.1:%1/versioncheck/").arg(server.port()));
        // No chkupddisable value is written in this test. The action is enabled at once, and no
        // request should arrive.
        MainForm window;
        QVERIFY(window.ui->actionUpdate->isEnabled());
        // 50 ms of event processing would let a request that had been started reach the local
        // server.
        QTest::qWait(50);
        QVERIFY(server.rawRequests().isEmpty());
    }
};

// QTEST_MAIN creates the QApplication that widgets need and runs every slot in order. The moc
// include supplies the Q_OBJECT code for this class, which is defined in a .cpp file.
QTEST_MAIN(TestMainFormSettings)
#include "tst_mainformsettings.moc"
