// The main window without a network: its form, the enable rules of the
// option panels, the session the panels make, and the handling of posted
// trace events.
#include "animationframe.h"
#include "asnresolver.h"
#include "freshwindowstore.h"
#include "grabfolder.h"
#include "ledimage.h"
#include "mainform.h"
#include "ownedsession.h"
#include "qinspectorpanel.h"
#include "reporttabsframe.h"
#include "synopsisgenerator.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "velt.h"
#include "veltevents.h"
#include "veltthread.h"

#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>

#include <functional>
#include <memory>

using Setup = std::function<void(Ui::MainFormClass &, ReportTabsFrame &)>;
using Check = std::function<bool(const _velt_session_params &, const _velt_session_params &)>;
// Registers both function types with the meta-type system so QTest::addColumn and QFETCH can carry
// them as data: a Setup changes the form and the report frame before the session is filled, and a
// Check compares the filled session with a fresh one left at the engine's defaults.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Check)

namespace
{

// Texts of a menu or tool bar in order; a separator reads "|".
QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    // Texts keep their & mnemonic markers, so the expected lists below are written with them.
    for (QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

// Builds the end event of trace `sessionId` and posts it; the window sees it only when the posted
// events are sent, which each test does with sendPostedEvents. Qt's event queue owns the posted
// event.
void postExit(MainForm &window, int sessionId, const QString &status, bool targetOpen)
{
    auto *exit = new VeltExitEvent(sessionId);
    exit->status = status;
    exit->targetOpen = targetOpen;
    exit->icmpCode = -1;
    QCoreApplication::postEvent(&window, exit);
}

// The main window other than `window` (the one its New opened), or null.
MainForm *otherWindow(const MainForm &window)
{
    // The first top-level MainForm that is not `window` wins, so a test with a single extra window
    // gets that one.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<MainForm *>(w); form && form != &window)
            return form;
    }
    return nullptr;
}

void postLog(MainForm &window, int sessionId, const QString &text)
{
    // A log fragment of trace `sessionId`; a fragment need not end in a newline (see logLines).
    auto *log = new SimpleLogEvent(sessionId);
    log->text = text;
    QCoreApplication::postEvent(&window, log);
}

} // namespace

// Each test builds its own MainForm, so no window state carries from one slot to the next; windows
// opened by New are closed or deleted within their test.
class TestMainForm : public FreshWindowStoreTest
{
    Q_OBJECT

private slots:
    // One row per object name, so a renamed or missing object fails on its own and shows its name
    // as the row.
    void everyObjectNameExists_data()
    {
        QTest::addColumn<QString>("name");
        const char *names[] = {"actionNew",
                               "actionPage_Setup",
                               "actionPrint",
                               "actionExport",
                               "actionExport_KML",
                               "actionExport_To_Email",
                               "actionClose",
                               "actionQuit",
                               "actionPreferences",
                               "actionHideToolbarText",
                               "actionHideOptions",
                               "actionShowAdvPDetailsOpt",
                               "actionShowAdvTDetailsOpt",
                               "actionAbout",
                               "actionHelp",
                               "actionUpdate",
                               "actionFeedback",
                               "menuBar",
                               "menuFile",
                               "menuView",
                               "menuHelp",
                               "mainToolBar",
                               "statusBar",
                               "centralWidget",
                               "vboxLayout",
                               "CentralSplitter",
                               "OptionsScroll",
                               "OptionsFrame",
                               "vboxLayout1",
                               "ReportFrame",
                               "StandartOptionsFrame",
                               "AdvPDetailsFrame",
                               "AdvTDetailsFrame",
                               "ProtocolGroupBox",
                               "ICMPRadioButton",
                               "TCPRadioButton",
                               "BasicTCPCheckBox",
                               "UDPRadioButton",
                               "SourcePortGroupBox",
                               "RandomSPortCheckBox",
                               "SPortSpinBox",
                               "TracingModeGroupBox",
                               "TModeNoneRadioButton",
                               "TModeAdaptRadioButton",
                               "TModeFINRadioButton",
                               "PLengthGroupBox",
                               "SmartLengthCheckBox",
                               "PLengthSpinBox",
                               "LifetimeGroupBox",
                               "LifetimeSpinBox",
                               "lifetimeUnitLabel",
                               "ToSGroupBox",
                               "NoneTosRadioButton",
                               "MinDelayRadioButton",
                               "MaxTTLGroupBox",
                               "MaxTTLSpinBox",
                               "InitSeqNumGroupBox",
                               "RandomISeqNumCheckBox",
                               "InitSeqNumSpinBox",
                               "WAheadLimitGroupBox",
                               "WAheadLimitSpinBox",
                               "wahllabel",
                               "MinScatterGroupBox",
                               "MinScatterSpinBox",
                               "mnsctlabel",
                               "ProbesPerTTLGroupBox",
                               "MinPpTTLLabel",
                               "MinPpTTLSpinBox",
                               "MaxPpTTLLabel",
                               "MaxPpTTLSpinBox",
                               "StopICMPCheckBox",
                               "gridLayout",
                               "vboxLayout2",
                               "vboxLayout3",
                               "vboxLayout4",
                               "vboxLayout5",
                               "vboxLayout6",
                               "vboxLayout7",
                               "hboxLayout",
                               "hboxLayout1",
                               "hboxLayout2",
                               "hboxLayout3",
                               "hboxLayout4",
                               "hboxLayout5",
                               "hboxLayout6",
                               "hboxLayout7",
                               "hboxLayout8",
                               "StatusBarProgress",
                               "Animation"};
        for (const char *name : names)
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyObjectNameExists()
    {
        QFETCH(QString, name);
        // findChild searches the whole tree below the window, so objects inside nested frames and
        // layouts count.
        MainForm window;
        QVERIFY2(window.findChild<QObject *>(name), qPrintable(name));
    }

    void windowAndStatusBar()
    {
        MainForm window;
        QCOMPARE(window.objectName(), QString("MainFormClass"));
        QCOMPARE(window.windowTitle(), QString("Ruvanta"));
        QCOMPARE(window.ui->ReportFrame->objectName(), QString("ReportFrame"));
        QCOMPARE(window.ui->StandartOptionsFrame->titleText(), QString("Standard Options"));
        QCOMPARE(window.ui->AdvPDetailsFrame->titleText(), QString("Advanced Probe Details"));
        QCOMPARE(window.ui->AdvTDetailsFrame->titleText(), QString("Advanced Tracing Details"));
        QCOMPARE(window.targetPortLabel->text(), QString("  Target Port:"));
        QCOMPARE(window.statusLabel->text(), QString("No data"));
        QCOMPARE(window.ledLabel->pixmap().toImage(), ledImage("redled.png"));
        QVERIFY(window.busyBar->isHidden());
        // No trace has started yet; -1 is also the id that every refused start leaves (see
        // refusedTargetStartsNothing).
        QCOMPARE(window.sessionId, -1);
        QCOMPARE(window.traceEndCount, 1);
        QVERIFY(window.lookupSession);
        QCOMPARE(window.lookupSession->host, static_cast<void *>(&window));
        QVERIFY(window.engineThread->isRunning());
        QVERIFY(window.synopsis);
        // The busy animation ends the report frame's top bar.
        QLayout *topBar = window.ui->ReportFrame->ui->frame->layout();
        // The animation is the last item of that layout, placed after the frame's own widgets.
        QCOMPARE(topBar->itemAt(topBar->count() - 1)->widget(), static_cast<QWidget *>(window.animation));
        QCOMPARE(window.animation->frameCount(), 12);
        QVERIFY(!window.animation->isRunning());
        // The Synopsis tab follows the window's generator.
        emit window.synopsis->synopsisProgress("Asking the registries...");
        QCOMPARE(window.ui->ReportFrame->ui->SynopsisProgressMessage->text(),
                 QString("Asking the registries..."));
        QVERIFY(!window.ui->ReportFrame->ui->SynopsisProgressFrame->isHidden());
    }

    void menusAndToolBar()
    {
        MainForm window;
        const QList<QAction *> menus = window.ui->menuBar->actions();
        QCOMPARE(actionTexts(menus), QStringList({"&File", "&View", "&Help"}));
        QCOMPARE(actionTexts(window.ui->menuFile->actions()),
                 QStringList({"&New", "|", "Page &Setup", "&Print", "|", "&Export", "Export to E-Mail", "|",
                              "&Close", "&Quit"}));
        QCOMPARE(actionTexts(window.ui->menuView->actions()),
                 QStringList({"&Columns", "&Preferences", "Hide Toolbar Text", "Hide Options"}));
        QCOMPARE(actionTexts(window.ui->menuHelp->actions()),
                 QStringList({"&About", "Help", "Check for &Updates", "Provide &Feedback"}));
        QCOMPARE(actionTexts(window.ui->mainToolBar->actions()),
                 QStringList({"&New", "&Close", "|", "&Preferences", "|", "Page &Setup", "&Print", "|",
                              "&Export", "Export KML", "|", "Check for &Updates", "Help"}));

        QCOMPARE(window.ui->actionNew->shortcut(), QKeySequence("Ctrl+N"));
        QCOMPARE(window.ui->actionPrint->shortcut(), QKeySequence("Ctrl+P"));
        QCOMPARE(window.ui->actionExport->shortcut(), QKeySequence("Ctrl+E"));
        QCOMPARE(window.ui->actionClose->shortcut(), QKeySequence("Ctrl+W"));
        // The platform's own keys for Quit, or Ctrl+Q where it names none
        // (as the offscreen platform of the tests does), and the menu role
        // that puts it where the platform keeps Quit.
        const QList<QKeySequence> platformQuit = QKeySequence::keyBindings(QKeySequence::Quit);
        QCOMPARE(window.ui->actionQuit->shortcuts(),
                 platformQuit.isEmpty() ? QList<QKeySequence>{QKeySequence("Ctrl+Q")} : platformQuit);
        QCOMPARE(window.ui->actionQuit->menuRole(), QAction::QuitRole);
        // adjustSize gives the menu, which is not shown, its real size before grab(); the picture
        // goes to the grab folder for a person to look at, and only its saving is checked.
        window.ui->menuFile->adjustSize();
        QVERIFY(window.ui->menuFile->grab().save(grabFolder() + "/file-menu.png"));
        QVERIFY(window.ui->actionExport_To_Email->shortcut().isEmpty());
        QVERIFY(!window.ui->actionExport_To_Email->icon().isNull());
        QVERIFY(window.ui->actionShowAdvPDetailsOpt->isCheckable());
        QVERIFY(window.ui->actionShowAdvTDetailsOpt->isCheckable());
        QVERIFY(!window.ui->mainToolBar->isMovable());
        QCOMPARE(window.ui->mainToolBar->iconSize(), QSize(32, 32));

        // "&Columns": the report columns 1 to 10, a separator, "Show All".
        const QList<QAction *> columns = window.columnsMenu->actions();
        // 12 is the ten column actions, the separator and Show All. columnActions is indexed from
        // 1, hence column - 1 for the list index.
        QCOMPARE(columns.size(), 12);
        for (int column = 1; column <= 10; ++column)
            QCOMPARE(columns[column - 1], window.ui->ReportFrame->columnActions[column]);
        QVERIFY(columns[10]->isSeparator());
        QCOMPARE(columns[11], window.ui->ReportFrame->showAllAction);
    }

    void initialControls()
    {
        MainForm window;
        Ui::MainFormClass &f = *window.ui;
        // ICMP is checked at start, so the TCP-only controls (the tracing mode and NAT-friendly)
        // start disabled, and each checked random or smart box keeps its spin box disabled.
        QVERIFY(f.ICMPRadioButton->isChecked());
        QVERIFY(!f.TracingModeGroupBox->isEnabled());
        QVERIFY(!f.BasicTCPCheckBox->isEnabled());
        QVERIFY(!f.RandomSPortCheckBox->isChecked());
        QCOMPARE(f.SPortSpinBox->value(), 65535);
        QVERIFY(f.SmartLengthCheckBox->isChecked());
        QVERIFY(!f.PLengthSpinBox->isEnabled());
        QVERIFY(f.RandomISeqNumCheckBox->isChecked());
        QVERIFY(!f.InitSeqNumSpinBox->isEnabled());
        QCOMPARE(f.LifetimeSpinBox->minimum(), 100);
        QCOMPARE(f.LifetimeSpinBox->maximum(), 100000);
        QCOMPARE(f.PLengthSpinBox->minimum(), 64);
        QCOMPARE(f.PLengthSpinBox->maximum(), 16384);
        QCOMPARE(f.MaxTTLSpinBox->maximum(), 255);
        QCOMPARE(f.InitSeqNumSpinBox->minimum(), 1);
        QVERIFY(f.StopICMPCheckBox->isChecked());
        QVERIFY(!f.SPortSpinBox->hasFrame());
        QCOMPARE(f.SPortSpinBox->focusPolicy(), Qt::StrongFocus);
    }

    // The form's connections and CheckTCPBasicState, as the user switches.
    void protocolEnableRules_data()
    {
        // Each row switches from `from` to `protocol` and lists which of four controls end
        // enabled: TCP enables all four, UDP only the source port, and ICMP only the initial
        // sequence number.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("tracingMode");
        QTest::addColumn<bool>("natFriendly");
        QTest::addColumn<bool>("initSeq");
        QTest::addColumn<bool>("sourcePort");
        QTest::newRow("udp to tcp") << "UDP"
                                    << "TCP" << true << true << true << true;
        QTest::newRow("icmp to tcp") << "ICMP"
                                     << "TCP" << true << true << true << true;
        QTest::newRow("tcp to udp") << "TCP"
                                    << "UDP" << false << false << false << true;
        QTest::newRow("icmp to udp") << "ICMP"
                                     << "UDP" << false << false << false << true;
        QTest::newRow("tcp to icmp") << "TCP"
                                     << "ICMP" << false << false << true << false;
        QTest::newRow("udp to icmp") << "UDP"
                                     << "ICMP" << false << false << true << false;
    }
    void protocolEnableRules()
    {
        QFETCH(QString, from);
        QFETCH(QString, protocol);
        MainForm window;
        Ui::MainFormClass &f = *window.ui;
        // TCP with NAT-friendly on first, so that leaving TCP must clear it.
        f.TCPRadioButton->setChecked(true);
        f.BasicTCPCheckBox->setChecked(true);
        // NAT-friendly TCP disables the initial sequence number group; the rows check that it
        // comes back wherever the new protocol allows it.
        QVERIFY(!f.InitSeqNumGroupBox->isEnabled());
        // When `from` is TCP this click changes nothing, and the row tests leaving TCP directly.
        window.findChild<QRadioButton *>(from + "RadioButton")->setChecked(true);
        window.findChild<QRadioButton *>(protocol + "RadioButton")->setChecked(true);
        QTEST(f.TracingModeGroupBox->isEnabled(), "tracingMode");
        QTEST(f.BasicTCPCheckBox->isEnabled(), "natFriendly");
        QTEST(f.InitSeqNumGroupBox->isEnabled(), "initSeq");
        QTEST(f.SourcePortGroupBox->isEnabled(), "sourcePort");
        // In every row NAT-friendly ends unchecked: leaving TCP cleared it, and coming back to TCP
        // does not set it again.
        QVERIFY(!f.BasicTCPCheckBox->isChecked());
    }

    // With TCP chosen, each check box switches its own spin box or group, one at a time.
    void checkBoxEnableRules()
    {
        MainForm window;
        Ui::MainFormClass &f = *window.ui;
        f.TCPRadioButton->setChecked(true);
        f.RandomSPortCheckBox->setChecked(true);
        QVERIFY(!f.SPortSpinBox->isEnabled());
        f.SmartLengthCheckBox->setChecked(false);
        QVERIFY(f.PLengthSpinBox->isEnabled());
        f.RandomISeqNumCheckBox->setChecked(false);
        QVERIFY(f.InitSeqNumSpinBox->isEnabled());
        f.BasicTCPCheckBox->setChecked(true);
        QVERIFY(!f.InitSeqNumGroupBox->isEnabled());
    }

    // Every row of the option table: the controls set, the session filled.
    void optionsToSession_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Check>("check");
        // Each row gets a name, a setup and a check. The check receives (filled session, default
        // session), and the lambdas with auto parameters convert to the declared std::function
        // types.
        auto row = [](const char *name, Setup setup, Check check) { QTest::newRow(name) << setup << check; };
        auto none = [](Ui::MainFormClass &, ReportTabsFrame &) {};

        // Rows with `none` show what applySessionOptions sets whatever the controls say.
        row("always: print times", none, [](auto &s, auto &) { return s.print_times == 1; });
        row("icmp", none, [](auto &s, auto &) { return s.protocol == VeltProtocolICMP; });
        row(
            "udp", [](auto &f, auto &) { f.UDPRadioButton->setChecked(true); },
            [](auto &s, auto &) { return s.protocol == VeltProtocolUDP; });
        row(
            "tcp", [](auto &f, auto &) { f.TCPRadioButton->setChecked(true); },
            [](auto &s, auto &) { return s.protocol == VeltProtocolTCP; });
        row(
            "tcp nat-friendly",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.BasicTCPCheckBox->setChecked(true);
            },
            [](auto &s, auto &) { return s.protocol == VeltProtocolTCPMultiPort; });
        row(
            "random source port",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.RandomSPortCheckBox->setChecked(true);
            },
            [](auto &s, auto &) {
                // The port is picked at random, so the check accepts the whole range it may come
                // from: 32525 to 65049 (32525 + 32524).
                return s.random_sport == 1 && s.sport >= 32525 && s.sport <= 32525 + 32524;
            });
        row(
            "fixed source port",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.SPortSpinBox->setValue(4321);
            },
            [](auto &s, auto &) { return s.random_sport == 0 && s.sport == 4321; });
        row(
            "tcp adaptive",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.TModeAdaptRadioButton->setChecked(true);
            },
            [](auto &s, auto &) { return s.adaptive == 1 && s.fin_only == 0; });
        row(
            "tcp fin only",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.TModeFINRadioButton->setChecked(true);
            },
            [](auto &s, auto &) { return s.fin_only == 1 && s.adaptive == 0; });
        // The FIN mode is chosen while ICMP still holds the form; once UDP is chosen, neither mode
        // flag reaches the session.
        row(
            "udp ignores the tracing mode",
            [](auto &f, auto &) {
                f.TModeFINRadioButton->setChecked(true);
                f.UDPRadioButton->setChecked(true);
            },
            [](auto &s, auto &) { return s.fin_only == 0 && s.adaptive == 0; });
        row(
            "packet length",
            [](auto &f, auto &) {
                f.TCPRadioButton->setChecked(true);
                f.SmartLengthCheckBox->setChecked(false);
                f.PLengthSpinBox->setValue(200);
            },
            [](auto &s, auto &) { return s.req_length == 200; });
        // With smart length left on, the spin box's 200 is ignored and the engine's default length
        // stays.
        row(
            "smart packet length", [](auto &f, auto &) { f.PLengthSpinBox->setValue(200); },
            [](auto &s, auto &d) { return s.req_length == d.req_length; });
        row(
            "lifetime", [](auto &f, auto &) { f.LifetimeSpinBox->setValue(1234); },
            [](auto &s, auto &) { return s.timeout_ms == 1234; });
        row(
            "minimize delay", [](auto &f, auto &) { f.MinDelayRadioButton->setChecked(true); },
            [](auto &s, auto &) { return s.tos_min_delay == 1; });
        row("unspecified type of service", none, [](auto &s, auto &) { return s.tos_min_delay == 0; });
        row(
            "maximum ttl", [](auto &f, auto &) { f.MaxTTLSpinBox->setValue(17); },
            [](auto &s, auto &) { return s.max_ttl == 17; });
        row(
            "initial sequence number",
            [](auto &f, auto &) {
                f.RandomISeqNumCheckBox->setChecked(false);
                f.InitSeqNumSpinBox->setValue(777);
            },
            [](auto &s, auto &) { return s.isn == 777; });
        // Random ISN stays on, so the 777 is ignored and isn stays 0.
        row(
            "random initial sequence number", [](auto &f, auto &) { f.InitSeqNumSpinBox->setValue(777); },
            [](auto &s, auto &) { return s.isn == 0; });
        row(
            "work-ahead limit", [](auto &f, auto &) { f.WAheadLimitSpinBox->setValue(9); },
            [](auto &s, auto &) { return s.ahead_limit == 9; });
        row(
            "scatter", [](auto &f, auto &) { f.MinScatterSpinBox->setValue(33); },
            [](auto &s, auto &) { return s.scatter_ms == 33.0; });
        row("stop on icmp", none, [](auto &s, auto &) { return s.break_on_icmp == 1; });
        row(
            "go on after icmp", [](auto &f, auto &) { f.StopICMPCheckBox->setChecked(false); },
            [](auto &s, auto &) { return s.break_on_icmp == 0; });
        row(
            "probes per ttl",
            [](auto &f, auto &) {
                f.MinPpTTLSpinBox->setValue(3);
                f.MaxPpTTLSpinBox->setValue(7);
            },
            [](auto &s, auto &) { return s.min_probes == 3 && s.max_probes == 7; });
        // Disabling the panel's frame makes each of its values fall back to the default session's,
        // even values set just before.
        row(
            "probe panel off keeps the engine's defaults",
            [](auto &f, auto &) {
                f.LifetimeSpinBox->setValue(1234);
                f.MaxTTLSpinBox->setValue(17);
                f.MinDelayRadioButton->setChecked(true);
                f.RandomISeqNumCheckBox->setChecked(false);
                f.SmartLengthCheckBox->setChecked(false);
                f.AdvPDetailsFrame->setEnabled(false);
            },
            [](auto &s, auto &d) {
                return s.timeout_ms == d.timeout_ms && s.max_ttl == d.max_ttl &&
                       s.tos_min_delay == d.tos_min_delay && s.isn == d.isn && s.req_length == d.req_length;
            });
        row(
            "tracing panel off keeps the engine's defaults",
            [](auto &f, auto &) {
                f.WAheadLimitSpinBox->setValue(9);
                f.MinScatterSpinBox->setValue(33);
                f.StopICMPCheckBox->setChecked(false);
                f.MinPpTTLSpinBox->setValue(3);
                f.AdvTDetailsFrame->setEnabled(false);
            },
            [](auto &s, auto &d) {
                return s.ahead_limit == d.ahead_limit && s.scatter_ms == d.scatter_ms &&
                       s.break_on_icmp == d.break_on_icmp && s.min_probes == d.min_probes &&
                       s.max_probes == d.max_probes;
            });
        // 8080 is the port that optionsToSession hands to applySessionOptions; with smart target
        // off, the port is set once and auto ports are off.
        row(
            "destination port without smart",
            [](auto &f, auto &r) {
                f.TCPRadioButton->setChecked(true);
                r.ui->SmartTargetCheckBox->setChecked(false);
            },
            [](auto &s, auto &) { return s.dport == 8080 && s.dport_set_count == 1 && s.auto_ports == 0; });
        // Smart target on, its starting state, leaves the port to the engine: the default dport,
        // never set.
        row(
            "smart destination port", [](auto &f, auto &) { f.TCPRadioButton->setChecked(true); },
            [](auto &s, auto &d) { return s.dport == d.dport && s.dport_set_count == 0; });
        // UDP gets one less than the port handed in, so 8080 becomes 8079.
        row(
            "udp destination port is the base",
            [](auto &f, auto &r) {
                f.UDPRadioButton->setChecked(true);
                r.ui->SmartTargetCheckBox->setChecked(false);
            },
            [](auto &s, auto &) { return s.dport == 8079; });
        row("target text", none, [](auto &s, auto &) { return QByteArray(s.target_text) == "10.77.3.2"; });
        row("utc times", none, [](auto &s, auto &) { return s.local_time == 0; });
    }
    void optionsToSession()
    {
        QFETCH(Setup, setup);
        QFETCH(Check, check);
        MainForm window;
        // useUTC is set before the setup runs, so every row sees UTC times and the last row checks
        // local_time is 0.
        window.useUTC = true;
        setup(*window.ui, *window.ui->ReportFrame);
        // applySessionOptions takes the target from targetBuffer, which the "target text" row
        // reads back from the session.
        qstrcpy(window.targetBuffer, "10.77.3.2");
        // Two fresh sessions: `defaults` is never filled and stands for the engine's own values in
        // the checks.
        SessionPtr defaults(VeltSessionOpen());
        SessionPtr session(VeltSessionOpen());
        window.applySessionOptions(session.get(), 8080);
        QVERIFY(check(*session, *defaults));
    }

    void localTimesWhenAsked()
    {
        // With useUTC false, times are local; print_times is set in both cases.
        MainForm window;
        window.useUTC = false;
        SessionPtr session(VeltSessionOpen());
        window.applySessionOptions(session.get(), 80);
        QCOMPARE(session->local_time, 1);
        QCOMPARE(session->print_times, 1);
    }

    void refusedTargetStartsNothing_data()
    {
        // Each row is a target that StartVelt refuses: empty, a host name, IPv6, 300 characters,
        // and an address followed by other text.
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "";
        QTest::newRow("name") << "example.com";
        QTest::newRow("ipv6") << "::1";
        QTest::newRow("overlong") << QString(300, QLatin1Char('1'));
        QTest::newRow("trailing text") << "10.0.0.1; rm";
    }
    void refusedTargetStartsNothing()
    {
        QFETCH(QString, address);
        MainForm window;
        window.StartVelt(address, 80);
        // A refused start must leave the engine idle with no session, the id at -1 and no live
        // trace.
        QVERIFY(!window.engineThread->isBusy());
        QCOMPARE(window.engineThread->session, nullptr);
        QCOMPARE(window.sessionId, -1);
        QVERIFY(!window.traceLive);
    }

    void hideAndShowOptions()
    {
        // The window must be shown and exposed before the splitter's sizes come from a real
        // layout.
        MainForm window;
        window.resize(1200, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One hide and one show come first, so the width compared later is the one a show
        // restores, not the width of the first layout.
        window.ui->actionHideOptions->trigger();
        window.ui->actionHideOptions->trigger();
        // Shown again, the column is as wide as the widest option row needs.
        const int shownWidth = window.ui->CentralSplitter->sizes().first();
        QVERIFY(shownWidth >= 230);
        QVERIFY(shownWidth >= window.ui->OptionsFrame->sizeHint().width());
        window.ui->actionHideOptions->trigger();
        QCOMPARE(window.ui->CentralSplitter->sizes().first(), 0);
        QCOMPARE(window.ui->actionHideOptions->text(), QString("Show Options"));
        window.ui->actionHideOptions->trigger();
        // Two pixels of slack are allowed between the two shown widths.
        QVERIFY(qAbs(window.ui->CentralSplitter->sizes().first() - shownWidth) <= 2);
        QCOMPARE(window.ui->actionHideOptions->text(), QString("Hide Options"));
    }

    void toolbarText()
    {
        MainForm window;
        // The text is set by hand so the first trigger is known to hide the tool bar text.
        window.ui->actionHideToolbarText->setText("Hide Toolbar Text");
        window.ui->actionHideToolbarText->trigger();
        QCOMPARE(window.ui->actionHideToolbarText->text(), QString("Show Toolbar Text"));
        // 39 without text under the icons, 55 with it.
        QCOMPARE(window.toolbarHeight, 39);
        QCOMPARE(window.ui->mainToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        window.ui->actionHideToolbarText->trigger();
        QCOMPARE(window.ui->actionHideToolbarText->text(), QString("Hide Toolbar Text"));
        QCOMPARE(window.toolbarHeight, 55);
        QCOMPARE(window.ui->mainToolBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

        // A window opened by New copies its opener's tool bar and size.
        window.ui->actionHideToolbarText->trigger();
        window.resize(911, 633);
        // The third argument is the opener, whose tool bar state and size the new window copies.
        MainForm second(nullptr, Qt::WindowFlags(), &window);
        QCOMPARE(second.ui->actionHideToolbarText->text(), QString("Show Toolbar Text"));
        QCOMPARE(second.toolbarHeight, 39);
        QCOMPARE(second.ui->mainToolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(second.size(), QSize(911, 633));
    }

    void sourcePortEditMark()
    {
        MainForm window;
        // While loadingPorts is set, spin box changes come from the program and do not count as
        // the user's edit.
        window.loadingPorts = true;
        window.ui->SPortSpinBox->setValue(100);
        QVERIFY(!window.userSourcePort);
        window.loadingPorts = false;
        window.ui->SPortSpinBox->setValue(101);
        QVERIFY(window.userSourcePort);
    }

    void resolverIsSharedAndCounted()
    {
        auto first = std::make_unique<MainForm>();
        // One resolver is shared by every window through a static pointer with a use count; the
        // pointer is cleared when the last window goes.
        ASNResolver *resolver = MainForm::GlobalResolver;
        QVERIFY(resolver);
        QCOMPARE(resolver->useCount, 1);
        auto second = std::make_unique<MainForm>(nullptr, Qt::WindowFlags(), first.get());
        QCOMPARE(MainForm::GlobalResolver, resolver);
        QCOMPARE(resolver->useCount, 2);
        first.reset();
        QCOMPARE(MainForm::GlobalResolver, resolver);
        QCOMPARE(resolver->useCount, 1);
        second.reset();
        QCOMPARE(MainForm::GlobalResolver, nullptr);
    }

    // New opens a window like this one; closing that window ends it. (Of a
    // size the screen has room for: a new window lies wholly on the screen.)
    void newWindowGoesWhenClosed()
    {
        MainForm window;
        window.resize(780, 650);
        window.ui->actionNew->trigger();
        QPointer<MainForm> opened = otherWindow(window);
        QVERIFY(opened);
        QCOMPARE(opened->opener, &window);
        QCOMPARE(opened->size(), QSize(780, 650));
        QVERIFY(opened->isVisible());
        QCOMPARE(MainForm::GlobalResolver->useCount, 2);
        opened->close();
        // close() ends the window; QTRY_VERIFY spins the event loop until the QPointer turns null,
        // which happens only when the object is deleted.
        QTRY_VERIFY(!opened);
        QCOMPARE(MainForm::GlobalResolver->useCount, 1);
    }

    // Ctrl+Q in a window (focus in its target box) closes both windows and
    // ends the application's event loop.
    void ctrlQQuits()
    {
        MainForm window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Waits until the window has handled its first activation before anything is pressed.
        QTRY_VERIFY(!window.firstActivation);
        window.ui->actionNew->trigger();
        QPointer<MainForm> opened = otherWindow(window);
        QVERIFY(opened);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The key is pressed from inside exec(), because Quit ends an event loop that must already
        // be running.
        QTimer::singleShot(0, &window,
                           [&window] { QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier); });
        // Only when the key ends nothing: the loop would wait for ever.
        QTimer::singleShot(120000, [] { QCoreApplication::exit(2); });
        // 0 means Quit ended the loop; 2 would mean the timeout did.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(!window.isVisible());
        QVERIFY(opened);
        QVERIFY(!opened->isVisible());
        // Quit hides the opened window but does not delete it, so the test does.
        delete opened;
    }

    // Fragments gather into lines; each line enters both logs as plain text,
    // with its batch (taken here as a reader of the logs takes it).
    void logLines()
    {
        MainForm window;
        // The events carry id 4 to match the current session; other ids are dropped (see
        // staleEventsAreDropped).
        window.sessionId = 4;
        postLog(window, 4, "Hop 1 ");
        // Markup and an entity go in as text and must come out literally, not as a link or as a
        // bare ampersand.
        postLog(window, 4, "<a href=\"http://evil/\">x</a> &amp;\n");
        // The second newline gives an empty line, which the expected text does not contain.
        postLog(window, 4, "two\n\n");
        QCoreApplication::sendPostedEvents(&window);
        QTextBrowser *current = window.ui->ReportFrame->ui->LogTextBrowser;
        QTextBrowser *session = window.ui->ReportFrame->ui->SessionLogTextBrowser;
        const QString expected = "Hop 1 <a href=\"http://evil/\">x</a> &amp;\ntwo\n";
        // Log lines are added in batches; FlushLogs writes the current batch out so the browsers
        // can be compared now.
        window.ui->ReportFrame->FlushLogs();
        QCOMPARE(current->toPlainText(), expected);
        QCOMPARE(session->toPlainText(), expected);
        QVERIFY(!current->toHtml().contains("<a href"));
        // The partial line "Hop 1 " waits in pendingLog until its newline arrives; after the third
        // fragment nothing is left pending.
        QVERIFY(window.pendingLog.isEmpty());
    }

    // Events of another trace, or of one that was stopped, change nothing.
    void staleEventsAreDropped()
    {
        MainForm window;
        // Trace 7 is current and live; each event below carries id 6.
        window.sessionId = 7;
        window.traceLive = true;
        postLog(window, 6, "old trace\n");
        postExit(window, 6, "TARGET OPEN", true);
        QCoreApplication::postEvent(&window, new BeginReportEvent(6));
        QCoreApplication::postEvent(&window, new AutoPortsEvent(6, 1111, 2222));
        QCoreApplication::sendPostedEvents(&window);
        QVERIFY(window.ui->ReportFrame->ui->LogTextBrowser->toPlainText().isEmpty());
        QCOMPARE(window.statusLabel->text(), QString("No data"));
        QVERIFY(window.ui->SPortSpinBox->value() != 1111);
        // The begin-report event of trace 6 changed nothing, the cursor included.
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

        // Stopped: its late exit neither shows a result nor repeats.
        window.StopVelt();
        postExit(window, 7, "TARGET OPEN", true);
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.statusLabel->text(), QString("No data"));
        QCOMPARE(window.traceEndCount, 1);

        // The current one is taken. Its report reaches its target; the row's
        // names are not asked for here.
        window.engineThread->model.setResolver(nullptr);
        window.engineThread->model.AddInfoItem(1, "10.0.0.1", true, 1.5, 0);
        // StopVelt ended the live trace; the test marks it live again so that its exit counts.
        window.traceLive = true;
        QCoreApplication::postEvent(&window, new AutoPortsEvent(7, 1111, 2222));
        postExit(window, 7, "TARGET OPEN", true);
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.ui->SPortSpinBox->value(), 1111);
        QCOMPARE(window.ui->ReportFrame->ui->TargetPortSpinBox->value(), 2222);
        // Ports filled from the auto-ports event do not count as the user's own choice.
        QVERIFY(!window.userSourcePort);
        QCOMPARE(window.statusLabel->text(), QString("TARGET OPEN"));
        // An open target turns the LED green; a closed one leaves it red (see
        // sessionLogKeepsFourTraces).
        QCOMPARE(window.ledLabel->pixmap().toImage(), ledImage("greenled.png"));
    }

    // An engine error shows in a box of its window; the end of the trace is
    // handled in full without waiting for the box, and the text stays text.
    void engineErrorShowsWithoutWaiting()
    {
        MainForm window;
        // Shown, so that the box it parents can be visible and window-modal.
        window.show();
        window.sessionId = 3;
        window.traceLive = true;
        window.engineThread->model.setResolver(nullptr);
        auto *exit = new VeltExitEvent(3);
        exit->err = -3;
        exit->status = QStringLiteral("No data");
        exit->errorText = QStringLiteral("<b>cannot open</b> the capture");
        QCoreApplication::postEvent(&window, exit);
        QCoreApplication::sendPostedEvents(&window); // returns: nothing waits for the box
        QMessageBox *box = window.findChild<QMessageBox *>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->text(), QStringLiteral("<b>cannot open</b> the capture"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(window.ui->ReportFrame->ui->TraceStyleComboBox->isEnabled()); // stopped
        // Accepting closes the box; the box is then deleted, which QTRY_VERIFY waits for through
        // the event loop.
        box->accept();
        QTRY_VERIFY(!window.findChild<QMessageBox *>());
    }

    // The session log keeps the four most recent traces.
    void sessionLogKeepsFourTraces()
    {
        MainForm window;
        // A line of 52 dashes follows each trace's text in the session log.
        const QString separator(52, QLatin1Char('-'));
        for (int trace = 1; trace <= 6; ++trace) {
            window.sessionId = trace;
            window.traceLive = true;
            postLog(window, trace, QString("trace %1\n").arg(trace));
            postExit(window, trace, "TARGET CLOSED", false);
            QCoreApplication::sendPostedEvents(&window);
            // After five traces only trace 1 is gone; at the end only traces 3 to 6 remain.
            if (trace == 5) {
                const QString text = window.ui->ReportFrame->ui->SessionLogTextBrowser->toPlainText();
                QVERIFY2(!text.contains("trace 1\n"), qPrintable(text));
                // What is left of the removed trace is the paragraph break before trace 2.
                QVERIFY2(text.startsWith("\ntrace 2\n" + separator), qPrintable(text));
            }
        }
        const QString text = window.ui->ReportFrame->ui->SessionLogTextBrowser->toPlainText();
        QVERIFY2(text.startsWith("\ntrace 3\n" + separator), qPrintable(text));
        // Four separators, one for each trace kept.
        QCOMPARE(text.count(separator), 4);
        QVERIFY(text.contains("trace 6\n" + separator));
        QCOMPARE(window.traceEndCount, 5);
        QCOMPARE(window.statusLabel->text(), QString("TARGET CLOSED"));
        QCOMPARE(window.ledLabel->pixmap().toImage(), ledImage("redled.png"));
    }

    void geoUnavailableOnlyForTheCurrentTrace()
    {
        MainForm window;
        window.sessionId = 12;
        // Session 11 is not the current one (12), so no box opens.
        window.GeoUnavailable(true, 11);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        QString shown;
        // The timer is queued before the call: it fires inside the modal box's own event loop,
        // reads the box's text and accepts it, so GeoUnavailable can return.
        QTimer::singleShot(0, [&shown]() {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        window.GeoUnavailable(false, 12);
        QVERIFY(shown.startsWith("CAIDA did not return geocoding data."));
    }
};

// QTEST_MAIN builds the application object and runs each private slot, feeding a slot that has a
// _data partner one row at a time.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
