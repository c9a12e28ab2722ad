// The report frame and the window that hosts it meet only through
// TraceControl and the preferences' change signal: a stand-in window
// records what the frame asks of it.
#include "latencygraphview.h"
#include "preferencesnotifier.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreedelegate.h"
#include "settingskeys.h"
#include "testsettings.h"

#include <QPrinter>
#include <QtTest>

namespace
{

// Each TraceControl call is recorded in a public field that the tests read back afterwards;
// nothing is traced or printed.
class StandInWindow : public QWidget, public TraceControl
{
public:
    void startTrace(const QString &address, int port) override { starts.append({address, port}); }
    void stopTrace() override { ++stops; }
    QString protocolName() const override { return protocol; }
    bool isOptionPanelEnabled(OptionPanel panel) const override { return panelEnabled[panel]; }
    void setOptionPanelEnabled(OptionPanel panel, bool enabled) override { panelEnabled[panel] = enabled; }
    bool isLoadingPorts() const override { return loadingPorts; }
    void showBusy(bool on) override { busy = on; }
    void showNameLookup(const QString &name) override { lookup = name; }
    QPrinter *windowPrinter() override { return &printer; }
    TraceLookupSources lookupSources() const override
    {
        TraceLookupSources sources;
        // 41 is a marker that frameFindsItsWindow looks for to prove the frame asked this window;
        // a frame with no window reports -1 instead.
        sources.sessionId = 41;
        return sources;
    }

    QList<QPair<QString, int>> starts;
    int stops = 0;
    QString protocol = QStringLiteral("tcp");
    // These are the panel states the frame finds when SetStateRunning is called.
    // panelsComeBackAsTheRunFoundThem expects to read them back unchanged after SetStateStopped.
    bool panelEnabled[OptionPanelCount] = {true, false, true};
    bool loadingPorts = false;
    bool busy = false;
    QString lookup;
    QPrinter printer;
};

} // namespace

class TestTraceControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void frameFindsItsWindow();
    void traceAndStopGoThroughTheWindow();
    void panelsComeBackAsTheRunFoundThem();
    void portLoadingIsNotAnEdit_data();
    void portLoadingIsNotAnEdit();
    void frameFollowsChangedColours();

private:
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<StandInWindow> window;
    ReportTabsFrame *frame = nullptr;
};

void TestTraceControl::initTestCase()
{
    // The settings are created once, before any test slot runs, and kept for every test in the
    // case.
    settings = std::make_unique<TestSettings>();
}

void TestTraceControl::init()
{
    // Clears stored values so each test starts alike. Otherwise the colours written by
    // frameFollowsChangedColours would reach the next test's frame.
    QSettings().clear();
    window = std::make_unique<StandInWindow>();
    // A frame deeper in the window's widgets still finds it.
    auto *middle = new QWidget(window.get());
    frame = new ReportTabsFrame(middle);
}

void TestTraceControl::cleanup()
{
    // Destroying the window also destroys middle and the frame it owns. So frame is only cleared
    // afterwards, never deleted.
    window.reset();
    frame = nullptr;
}

void TestTraceControl::frameFindsItsWindow()
{
    QCOMPARE(frame->traceControl, static_cast<TraceControl *>(window.get()));
    QCOMPARE(frame->lookupSources().sessionId, 41);

    ReportTabsFrame alone(nullptr);
    QVERIFY(!alone.traceControl);
    QCOMPARE(alone.lookupSources().sessionId, -1);
}

void TestTraceControl::traceAndStopGoThroughTheWindow()
{
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    ui.TargetAddrComboBox->setEditText(QStringLiteral("127.0.0.1:8080"));
    ui.RunStopButton->click();

    QCOMPARE(window->starts.size(), 1);
    QCOMPARE(window->starts.first().first, QString("127.0.0.1"));
    QCOMPARE(window->starts.first().second, 8080);
    QVERIFY(frame->isRunning());
    QVERIFY(!ui.TraceStyleComboBox->isEnabled());
    QVERIFY(window->busy);
    QCOMPARE(window->stops, 0);

    // The same button now stops the trace. It must call stopTrace once and must not start a second
    // trace.
    ui.RunStopButton->click();
    QCOMPARE(window->stops, 1);
    QCOMPARE(window->starts.size(), 1);
    QVERIFY(!frame->isRunning());
    QVERIFY(!window->busy);
    QCOMPARE(ui.RunStopButton->text(), QString("Trace"));
}

void TestTraceControl::panelsComeBackAsTheRunFoundThem()
{
    // The frame snapshots the window's panels here. During the Run, the two assignments below
    // switch them the way menus would.
    frame->SetStateRunning();
    // Switched from the menus during the Run.
    window->panelEnabled[TraceControl::StandardPanel] = false;
    window->panelEnabled[TraceControl::ProbeDetailsPanel] = true;
    // Stopping restores the snapshot, so Standard returns to true and ProbeDetails to false.
    // TracingDetails stays true.
    frame->SetStateStopped();

    QVERIFY(window->panelEnabled[TraceControl::StandardPanel]);
    QVERIFY(!window->panelEnabled[TraceControl::ProbeDetailsPanel]);
    QVERIFY(window->panelEnabled[TraceControl::TracingDetailsPanel]);
}

void TestTraceControl::portLoadingIsNotAnEdit_data()
{
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("edited");
    QTest::newRow("the window loads its ports") << true << false;
    QTest::newRow("anything else") << false << true;
}

void TestTraceControl::portLoadingIsNotAnEdit()
{
    QFETCH(bool, loading);
    QFETCH(bool, edited);
    window->loadingPorts = loading;
    // Stepping one below the current value makes the spin box change. valueChanged is emitted only
    // when the value actually changes.
    frame->ui->TargetPortSpinBox->setValue(frame->ui->TargetPortSpinBox->value() - 1);
    QCOMPARE(frame->portEdited, edited);
}

void TestTraceControl::frameFollowsChangedColours()
{
    // This frame has no window. Following colours depends only on settings and the preferences
    // signal.
    ReportTabsFrame alone(nullptr);
    Ui::ReportTabsFrameClass &ui = *alone.ui;
    QCOMPARE(ui.LatGraphView->barsColor(), SettingsKeys::PrimaryGraphColor.fallback());
    QCOMPARE(ui.SmallLatencyGraphView->noReplyColor, SettingsKeys::NeglectedColor.fallback());

    const QColor bars(10, 20, 30);
    const QColor neglected(200, 100, 50);
    {
        // Closing this block destroys the store, which syncs its writes before the frame reads
        // them.
        QSettings store;
        SettingsKeys::writeColor(store, SettingsKeys::PrimaryGraphColor, bars);
        SettingsKeys::writeColor(store, SettingsKeys::NeglectedColor, neglected);
    }
    // Stored but not announced: nothing changes yet.
    QCOMPARE(ui.LatGraphView->barsColor(), SettingsKeys::PrimaryGraphColor.fallback());

    // Announcing the change is what makes both charts and the delegate reread the stored colours.
    emit PreferencesNotifier::instance()->PreferencesChanged();
    for (LatencyGraphView *chart : {ui.LatGraphView, ui.SmallLatencyGraphView}) {
        QCOMPARE(chart->barsColor(), bars);
        QCOMPARE(chart->noReplyColor, neglected);
    }
    // Row 0 of the report delegate takes the neglected colour as its background.
    QCOMPARE(alone.delegate->backgroundColor(0), neglected);
}

QTEST_MAIN(TestTraceControl)
#include "tst_tracecontrol.moc"
