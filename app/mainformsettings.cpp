// The main window's preferences, option panels and window state in the settings.
#include "mainform.h"

#include "asnresolver.h"
#include "preferencesdialog.h"
#include "qinspectorpanel.h"
#include "qmaprouter.h"
#include "reporttabsframe.h"
#include "rvtlogger.h"
#include "preferencesnotifier.h"
#include "settingskeys.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

using namespace SettingsKeys;

namespace
{

// An advanced panel switched off in the preferences stays collapsed and
// disabled whatever state it was saved in.
void restorePanel(QInspectorPanel *panel, bool disabled, bool expanded)
{
    if (disabled) {
        if (panel->isExpanded())
            panel->setExpanded(false);
        panel->setEnabled(false);
        return;
    }
    panel->setExpanded(expanded);
}

// Turning a panel off collapses it before disabling it. Turning it on enables it and then expands
// it, so a panel that is switched on always ends up open.
void switchPanel(QInspectorPanel *panel, bool on)
{
    if (!on && panel->isExpanded())
        panel->setExpanded(false);
    panel->setEnabled(on);
    if (on && !panel->isExpanded())
        panel->setExpanded(true);
}

} // namespace

void MainForm::readprefs(bool atConstruction)
{
    // Only the construction call connects to the notifier. The notifier's own calls pass false, so
    // a change never adds a second connection.
    if (atConstruction) {
        // Every open window follows a change of the preferences, not only
        // the one whose dialog stored it.
        connect(PreferencesNotifier::instance(), &PreferencesNotifier::PreferencesChanged, this,
                [this] { readprefs(false); });
    }
    const QSettings settings;
    useUTC = readFlag(settings, UtcTime);
    // The settings store a disabled flag, so each menu action is checked when its panel is not
    // disabled.
    ui->actionShowAdvPDetailsOpt->setChecked(!readFlag(settings, AdvProbeDisabled));
    ui->actionShowAdvTDetailsOpt->setChecked(!readFlag(settings, AdvTracingDisabled));
    RVTLogger::LogLevel = readLogLevel(settings);

    const int asnSource = readInt(settings, AsnSource);
    // An AsnSource of 1 selects Nedrik and 2 selects Cymru; any other value, 0 and unknown values
    // included, selects RIS. Without a GlobalResolver, only the report frame's settings are
    // applied.
    if (GlobalResolver)
        GlobalResolver->SetDataSourcetype(asnSource == 1   ? NedrikSource
                                          : asnSource == 2 ? CymruSource
                                                           : RisSource);

    // The report frame follows the colours itself (PreferencesNotifier).
    ReportTabsFrame *report = ui->ReportFrame;
    const bool geo = readFlag(settings, GeoEnabled);
    report->ToggleGeolocationTab(geo);
    if (GlobalResolver)
        GlobalResolver->SetGetGeo(geo);
    const bool geoFromNedrik = readFlag(settings, GeoSource);
    if (GlobalResolver)
        GlobalResolver->SetGeoDsToWhois(geoFromNedrik);
    report->SetGeoDS(geoFromNedrik);
}

void MainForm::loadprotocolports()
{
    // loadingPorts is true for the rest of this function and goes back to its old value when it
    // returns. isLoadingPorts therefore reports the spin box changes made here as loading, not as
    // the user's edits.
    const QScopedValueRollback<bool> loading(loadingPorts, true);
    const bool tcp = ui->TCPRadioButton->isChecked();
    // With ICMP selected, no ports are loaded.
    if (tcp || ui->UDPRadioButton->isChecked()) {
        const QSettings settings;
        const IntKey &source = tcp ? TcpSourcePort : UdpSourcePort;
        const IntKey &random = tcp ? TcpRandomSource : UdpRandomSource;
        const IntKey &destination = tcp ? TcpDestinationPort : UdpDestinationPort;
        // A source port the user set (userSourcePort) and a destination the user edited
        // (portEdited) are kept rather than overwritten with the stored values.
        if (!userSourcePort) {
            ui->SPortSpinBox->setValue(readInt(settings, source));
            ui->RandomSPortCheckBox->setChecked(readFlag(settings, random));
        }
        if (!ui->ReportFrame->portEdited)
            ui->ReportFrame->ui->TargetPortSpinBox->setValue(readInt(settings, destination));
    }
}

void MainForm::loadInspectorsSettings()
{
    const QSettings settings;
    // Stored protocol codes are: 0 for ICMP, 1 for TCP, 2 for TCP with the basic checkbox, and 3
    // for UDP. Any other value leaves the radio buttons as they are.
    const int protocol = readInt(settings, Protocol);
    switch (protocol) {
    case 0: ui->ICMPRadioButton->setChecked(true); break;
    case 1:
        ui->TCPRadioButton->setChecked(true);
        ui->BasicTCPCheckBox->setChecked(false);
        break;
    case 2:
        ui->TCPRadioButton->setChecked(true);
        ui->BasicTCPCheckBox->setChecked(true);
        break;
    case 3: ui->UDPRadioButton->setChecked(true); break;
    default: break;
    }
    // Only code 0 disables the source port group, so an unknown code leaves it enabled.
    ui->SourcePortGroupBox->setDisabled(protocol == 0);
    // This must run after the radio buttons are set, because it chooses the TCP or UDP keys from
    // whichever button is checked.
    loadprotocolports();

    switch (readInt(settings, TracingMode)) {
    case 0: ui->TModeNoneRadioButton->setChecked(true); break;
    case 1: ui->TModeAdaptRadioButton->setChecked(true); break;
    case 2: ui->TModeFINRadioButton->setChecked(true); break;
    default: break;
    }

    ui->SmartLengthCheckBox->setChecked(readFlag(settings, SmartLength));
    ui->PLengthSpinBox->setValue(readInt(settings, PacketLength));
    ui->LifetimeSpinBox->setValue(readInt(settings, Lifetime));
    (readFlag(settings, TypeOfService) ? ui->MinDelayRadioButton : ui->NoneTosRadioButton)->setChecked(true);
    ui->MaxTTLSpinBox->setValue(readInt(settings, MaxTtl));
    ui->RandomISeqNumCheckBox->setChecked(readFlag(settings, RandomIsn));
    ui->InitSeqNumSpinBox->setValue(readInt(settings, InitialSequence));
    ui->WAheadLimitSpinBox->setValue(readInt(settings, WorkAheadLimit));
    ui->MinScatterSpinBox->setValue(readInt(settings, MinScatter));
    ui->MinPpTTLSpinBox->setValue(readInt(settings, MinProbes));
    ui->MaxPpTTLSpinBox->setValue(readInt(settings, MaxProbes));
    ui->StopICMPCheckBox->setChecked(readFlag(settings, StopOnIcmp));

    auto *report = ui->ReportFrame->ui.get();
    report->LabelsCheckBox->setChecked(readFlag(settings, ChartLabels));
    switch (readInt(settings, ChartKind)) {
    case 0: report->StairsRadioButton->setChecked(true); break;
    case 1: report->BarsRadioButton->setChecked(true); break;
    case 2: report->CandlesRadioButton->setChecked(true); break;
    default: break;
    }
    report->MirroredCheckBox->setChecked(readFlag(settings, ChartMirrored));
}

void MainForm::saveInspectorsSettings()
{
    QSettings settings;
    // Code 3 (UDP) is the fallback when neither ICMP nor TCP is checked. For example, TCP with the
    // basic checkbox checked stores 2, the same code that loadInspectorsSettings maps back.
    int protocol = 3;
    if (ui->ICMPRadioButton->isChecked())
        protocol = 0;
    else if (ui->TCPRadioButton->isChecked())
        protocol = ui->BasicTCPCheckBox->isChecked() ? 2 : 1;
    writeInt(settings, Protocol, protocol);
    // The codes are 0 for none and 1 for adaptive. Anything else stores 2, including FIN or no
    // checked button, which loads back as FIN.
    writeInt(settings, TracingMode,
             ui->TModeNoneRadioButton->isChecked() ? 0 : ui->TModeAdaptRadioButton->isChecked() ? 1 : 2);
    writeFlag(settings, SmartLength, ui->SmartLengthCheckBox->isChecked());
    writeInt(settings, PacketLength, ui->PLengthSpinBox->value());
    writeInt(settings, Lifetime, ui->LifetimeSpinBox->value());
    writeFlag(settings, TypeOfService, ui->MinDelayRadioButton->isChecked());
    writeInt(settings, MaxTtl, ui->MaxTTLSpinBox->value());
    writeFlag(settings, RandomIsn, ui->RandomISeqNumCheckBox->isChecked());
    writeInt(settings, InitialSequence, ui->InitSeqNumSpinBox->value());
    writeInt(settings, WorkAheadLimit, ui->WAheadLimitSpinBox->value());
    writeInt(settings, MinScatter, ui->MinScatterSpinBox->value());
    writeInt(settings, MinProbes, ui->MinPpTTLSpinBox->value());
    writeInt(settings, MaxProbes, ui->MaxPpTTLSpinBox->value());
    writeFlag(settings, StopOnIcmp, ui->StopICMPCheckBox->isChecked());

    const auto *report = ui->ReportFrame->ui.get();
    writeFlag(settings, ChartLabels, report->LabelsCheckBox->isChecked());
    // As with tracing mode, anything other than stairs or bars is stored as 2, which loads back as
    // candles.
    writeInt(settings, ChartKind,
             report->StairsRadioButton->isChecked() ? 0 : report->BarsRadioButton->isChecked() ? 1 : 2);
    writeFlag(settings, ChartMirrored, report->MirroredCheckBox->isChecked());
}

void MainForm::TogglePDOptions(bool on)
{
    switchPanel(ui->AdvPDetailsFrame, on);
    QSettings settings;
    // The inverse is stored as a disabled flag, the one readprefs reads into the menu action and
    // the first activation reads into restorePanel.
    writeFlag(settings, AdvProbeDisabled, !on);
}

void MainForm::ToggleTDOptions(bool on)
{
    switchPanel(ui->AdvTDetailsFrame, on);
    QSettings settings;
    writeFlag(settings, AdvTracingDisabled, !on);
}

void MainForm::openpreferences()
{
    PreferencesDialog dialog(this, this);
    // exec runs the dialog modally, so this returns only once it is closed. Saved changes reach
    // the windows through PreferencesNotifier.
    dialog.exec();
}

void MainForm::closeEvent(QCloseEvent *e)
{
    QSettings settings;
    // Before the first activation the panels and columns still show the
    // form's defaults, not the user's choices: storing them would wipe
    // what was stored.
    if (!firstActivation) {
        ui->ReportFrame->SaveColumnsSettings();
        writeFlag(settings, StandardPanelState, ui->StandartOptionsFrame->isExpanded());
        writeFlag(settings, AdvProbePanelState, ui->AdvPDetailsFrame->isExpanded());
        writeFlag(settings, AdvTracingPanelState, ui->AdvTDetailsFrame->isExpanded());
    }
    // The geometry, splitter layout and inspector values are stored even before the first
    // activation, unlike the panel states and columns above.
    settings.setValue(QLatin1String(Geometry), saveGeometry());
    settings.setValue(QLatin1String(Layout), ui->CentralSplitter->saveState());
    // The action's text reads "Hide Toolbar Text" while the text is shown, so the flag records
    // whether tool bar text is visible.
    writeFlag(settings, ToolbarTextVisible, ui->actionHideToolbarText->text() == tr("Hide Toolbar Text"));
    saveInspectorsSettings();
    QMainWindow::closeEvent(e);
}

QList<QRect> MainForm::availableAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void MainForm::placeFrame(const QRect &frame, const QMargins &margins)
{
    // The outer frame is clamped first, and then its margins are removed to get the client
    // geometry. For example, a frame at 0,0 of 800 x 600 with margins of 1,30,1,1 becomes a
    // geometry at 1,30 of 798 x 569.
    setGeometry(clampToScreens(frame, availableAreas()).marginsRemoved(margins));
}

// The first window takes the geometry, splitter and tool bar of the window
// closed last.
void MainForm::restoreWindowState()
{
    const QSettings settings;
    const QByteArray stored = readBytes(settings, Geometry);
    // restoreGeometry returns false for empty or unreadable data, which sends a first start into
    // the else branch.
    if (restoreGeometry(stored)) {
        // restoreGeometry moves a window down by a title bar of the style's
        // height when the window's top lies closer than that to the screen's
        // top, whatever its real frame: a window at the top of the screen
        // would come back lower, its bottom off the screen. The frame goes
        // back where it was, with the margins it had.
        if (const std::optional<FramePlacement> saved = savedPlacement(stored))
            placeFrame(saved->frame, saved->margins);
    } else {
        // No stored geometry: the form's 800 x 600 leaves the option column
        // squeezed by the report frame's top bar at this platform's font
        // sizes, so a first window opens wide enough for both.
        const QSize wanted = size().expandedTo(
            QSize(optionColumnWidth() + ui->ReportFrame->minimumSizeHint().width() + 40, height()));
        resize(wanted);
        // The enlarged window may now reach past a screen's edge. It is moved back only when
        // clamping actually changed its geometry.
        const QRect placed = clampToScreens(geometry(), availableAreas());
        if (placed != geometry())
            setGeometry(placed);
    }
    if (!ui->CentralSplitter->restoreState(readBytes(settings, Layout))) {
        const int options = optionColumnWidth();
        // The options column gets its preferred width and the report gets the rest. For example, a
        // window 900 wide with a 300 column gives {300, 600}, and max keeps the second size from
        // going below 0 in a narrower window.
        ui->CentralSplitter->setSizes({options, std::max(0, width() - options)});
    }
    // splitterMoved runs whichever way the sizes were set.
    splitterMoved();
    applyToolbarText(readFlag(settings, ToolbarTextVisible));
    placeToolbar();
}

// After the base class: the first activation and resizes.
void MainForm::handleWindowStateEvent(QEvent *e)
{
    if (e->type() == QEvent::Resize) {
        placeToolbar();
        // The early return keeps a resize from ever reaching the one-time restore below.
        return;
    }
    // Everything after this runs once, at the first activation only.
    if (!firstActivation || e->type() != QEvent::WindowActivate)
        return;
    {
        const QSettings settings;
        ui->StandartOptionsFrame->setExpanded(readFlag(settings, StandardPanelState));
        // AdvDisabledPanelDefault is used when no disabled flag has been stored yet.
        restorePanel(ui->AdvPDetailsFrame, readFlag(settings, AdvProbeDisabled, AdvDisabledPanelDefault),
                     readFlag(settings, AdvProbePanelState));
        restorePanel(ui->AdvTDetailsFrame, readFlag(settings, AdvTracingDisabled, AdvDisabledPanelDefault),
                     readFlag(settings, AdvTracingPanelState));
    }
    ReportTabsFrame *report = ui->ReportFrame;
    // The columns are loaded here and saved by closeEvent only once firstActivation is false, so
    // the two stay paired.
    report->LoadColumnsSettings();
    report->ui->TargetAddrComboBox->setFocus(Qt::TabFocusReason);
    // The map is zoomed only when firstMapZoomRect returns a rectangle for the report tree's
    // geometry.
    if (const auto zoom = firstMapZoomRect(report->ui->TraceReportTree->geometry()))
        report->ui->MapFrame->ZoomToRect(*zoom);
    // From here on, closeEvent also stores the panel states and columns.
    firstActivation = false;
}
