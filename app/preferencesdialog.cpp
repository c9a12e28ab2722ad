/*
 * Shows the stored preferences in the dialog's controls and turns the controls back into a
 * Preferences value. The constructor loads the store and fills the controls; values() reads them
 * all into a fresh value, which savesettings writes and then announces. Each chosen colour lives
 * only in its sample label's text colour until OK writes it. The two reset slots reach the owner
 * window's widgets by object name and set them to the SettingsKeys fallbacks.
 */
#include "preferencesdialog.h"
#include "ui_preferencesdialog.h"

#include "preferencesnotifier.h"
#include "settingskeys.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QRadioButton>
#include <QSpinBox>

namespace
{

void setSampleColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    QColor opaque = color;
    // Alpha is forced to 255, so a stored colour with alpha 128 reads back from the label as
    // opaque and is saved that way on OK.
    opaque.setAlpha(255);
    // Setting it for every colour group lets sampleColor read it back in whatever group the label
    // is in.
    palette.setColor(QPalette::All, QPalette::WindowText, opaque);
    label->setPalette(palette);
}

QColor sampleColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

// The owner's option panels are reached by their object names, so the
// dialog needs nothing of the window but its children.
template <typename Control> Control *ownerControl(QWidget *owner, const char *name)
{
    // A null owner, a missing name or a child of another type gives nullptr, and the callers then
    // do nothing. findChild searches all descendants, not only direct children.
    return owner ? owner->findChild<Control *>(QLatin1String(name)) : nullptr;
}

void setOwnerValue(QWidget *owner, const char *name, int value)
{
    if (auto *box = ownerControl<QSpinBox>(owner, name))
        box->setValue(value);
}

void checkOwnerControl(QWidget *owner, const char *name)
{
    // QAbstractButton covers both check boxes and radio buttons; checking a radio button in an
    // exclusive group unchecks the others.
    if (auto *button = ownerControl<QAbstractButton>(owner, name))
        button->setChecked(true);
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget *ownerWindow, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::PreferencesDialogClass>()), ownerWindow(ownerWindow)
{
    // setupUi also connects the on_..._clicked slots to the reset buttons by object name, so they
    // need no connect here.
    ui->setupUi(this);
    // Window-modal: only the parent's window is blocked while the sheet is open.
    setWindowModality(Qt::WindowModal);
    fill(Preferences::load());
    connect(ui->PrimGraphColorButton, &QPushButton::clicked, this, &PreferencesDialog::changprimgraphcolor);
    connect(ui->NeglectedColorButton, &QPushButton::clicked, this, &PreferencesDialog::changeanomalycolor1);
    connect(ui->InspFirewallColorButton, &QPushButton::clicked, this, &PreferencesDialog::changeanomalycolor2);
    connect(ui->FilterFirewallColorButton, &QPushButton::clicked, this, &PreferencesDialog::changeanomalycolor3);
    connect(ui->BSDBugColorButton, &QPushButton::clicked, this, &PreferencesDialog::changeanomalycolor4);
    // After the form's accept(): the sheet is hidden before the values are
    // stored and announced.
    connect(ui->OkButton, &QPushButton::clicked, this, &PreferencesDialog::savesettings);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::showEvent(QShowEvent *event)
{
    // The form's 450 x 270 was drawn for a smaller rendering of the 11-point
    // text; where the text needs more room the sheet grows rather than
    // cutting labels off, and stays fixed at that size. Sizes are only
    // final once the widgets are polished for showing.
    setFixedSize(sizeHint().expandedTo(QSize(450, 270)));
    QDialog::showEvent(event);
}

void PreferencesDialog::fill(const Preferences &p)
{
    (p.utcTime ? ui->UTCRadioButton : ui->LocalRadioButton)->setChecked(true);
    ui->EnableAdvPOptCheckBox->setChecked(p.advancedProbeOptions);
    ui->EnableAdvTOptCheckBox->setChecked(p.advancedTracingOptions);
    ui->EnableChkUpdCheckBox->setChecked(p.updateCheckAtStartup);
    // QSpinBox clamps setValue to its range, so an out-of-range stored number shows as the nearest
    // bound, and is saved that way on OK.
    ui->LogLevelSpinBox->setValue(p.logLevel);
    ui->TCPSrcSpinBox->setValue(p.tcpSourcePort);
    ui->RandomTCPSrcCheckBox->setChecked(p.tcpRandomSource);
    ui->TCPDstSpinBox->setValue(p.tcpDestinationPort);
    ui->UDPSrcSpinBox->setValue(p.udpSourcePort);
    ui->RandomUDPSrcCheckBox->setChecked(p.udpRandomSource);
    ui->UDPDstSpinBox->setValue(p.udpDestinationPort);
    (p.asnFromNedrik ? ui->NedrikRadioButton : ui->RIPERadioButton)->setChecked(true);
    setSampleColor(ui->PrimGraphLabel, p.primaryGraph);
    setSampleColor(ui->NeglectedLabel, p.neglected);
    setSampleColor(ui->InspFirewallLabel, p.inspectingFirewall);
    setSampleColor(ui->FilterFirewallLabel, p.filteringFirewall);
    setSampleColor(ui->BSDBugLabel, p.bsdBug);
    ui->cb_GeoEnable->setChecked(p.geoEnabled);
    (p.geoFromNedrik ? ui->rb_geodsNedrik : ui->rb_geodsCaida)->setChecked(true);
}

Preferences PreferencesDialog::values() const
{
    Preferences p;
    p.utcTime = ui->UTCRadioButton->isChecked();
    p.advancedProbeOptions = ui->EnableAdvPOptCheckBox->isChecked();
    p.advancedTracingOptions = ui->EnableAdvTOptCheckBox->isChecked();
    p.updateCheckAtStartup = ui->EnableChkUpdCheckBox->isChecked();
    p.logLevel = ui->LogLevelSpinBox->value();
    p.tcpSourcePort = ui->TCPSrcSpinBox->value();
    p.tcpRandomSource = ui->RandomTCPSrcCheckBox->isChecked();
    p.tcpDestinationPort = ui->TCPDstSpinBox->value();
    p.udpSourcePort = ui->UDPSrcSpinBox->value();
    p.udpRandomSource = ui->RandomUDPSrcCheckBox->isChecked();
    p.udpDestinationPort = ui->UDPDstSpinBox->value();
    p.asnFromNedrik = ui->NedrikRadioButton->isChecked();
    p.primaryGraph = sampleColor(ui->PrimGraphLabel);
    p.neglected = sampleColor(ui->NeglectedLabel);
    p.inspectingFirewall = sampleColor(ui->InspFirewallLabel);
    p.filteringFirewall = sampleColor(ui->FilterFirewallLabel);
    p.bsdBug = sampleColor(ui->BSDBugLabel);
    p.geoEnabled = ui->cb_GeoEnable->isChecked();
    // This is the negation of the CAIDA button, so any state in which that button is unchecked
    // counts as Nedrik.
    p.geoFromNedrik = !ui->rb_geodsCaida->isChecked();
    return p;
}

void PreferencesDialog::savesettings()
{
    // values() reads every control rather than the loaded copy, so keys changed elsewhere since
    // the sheet opened are overwritten too.
    values().save();
    // Emitted only after save() has synced, so a listener reading the store sees the new values.
    emit PreferencesNotifier::instance()->PreferencesChanged();
}

void PreferencesDialog::changeanomalycolor(QLabel *label)
{
    // The chooser opens on the current sample colour; a cancelled chooser returns an invalid
    // colour.
    const QColor chosen = QColorDialog::getColor(sampleColor(label), this);
    if (!chosen.isValid())
        return;
    setSampleColor(label, chosen);
}

void PreferencesDialog::changprimgraphcolor()
{
    changeanomalycolor(ui->PrimGraphLabel);
}

// Each of these wrappers binds one sample label, since the button's clicked signal carries no
// label.
void PreferencesDialog::changeanomalycolor1()
{
    changeanomalycolor(ui->NeglectedLabel);
}

void PreferencesDialog::changeanomalycolor2()
{
    changeanomalycolor(ui->InspFirewallLabel);
}

void PreferencesDialog::changeanomalycolor3()
{
    changeanomalycolor(ui->FilterFirewallLabel);
}

void PreferencesDialog::changeanomalycolor4()
{
    changeanomalycolor(ui->BSDBugLabel);
}

void PreferencesDialog::on_AdvPResetButton_clicked()
{
    // The owner's widgets change at once and nothing is written to the store; values() does not
    // include them, so OK in this dialog does not save them either.
    setOwnerValue(ownerWindow, "InitSeqNumSpinBox", SettingsKeys::InitialSequence.fallback);
    checkOwnerControl(ownerWindow, "RandomISeqNumCheckBox");
    setOwnerValue(ownerWindow, "LifetimeSpinBox", SettingsKeys::Lifetime.fallback);
    setOwnerValue(ownerWindow, "MaxTTLSpinBox", SettingsKeys::MaxTtl.fallback);
    setOwnerValue(ownerWindow, "PLengthSpinBox", SettingsKeys::PacketLength.fallback);
    checkOwnerControl(ownerWindow, "SmartLengthCheckBox");
    // Checking this radio button unchecks the other type-of-service buttons if they share an
    // exclusive group.
    checkOwnerControl(ownerWindow, "NoneTosRadioButton");
}

void PreferencesDialog::on_AdvTResetButton_clicked()
{
    // The SettingsKeys fallbacks are applied straight to the owner's tracing controls; a name with
    // no matching widget is skipped.
    setOwnerValue(ownerWindow, "MinScatterSpinBox", SettingsKeys::MinScatter.fallback);
    setOwnerValue(ownerWindow, "MinPpTTLSpinBox", SettingsKeys::MinProbes.fallback);
    setOwnerValue(ownerWindow, "MaxPpTTLSpinBox", SettingsKeys::MaxProbes.fallback);
    checkOwnerControl(ownerWindow, "StopICMPCheckBox");
    setOwnerValue(ownerWindow, "WAheadLimitSpinBox", SettingsKeys::WorkAheadLimit.fallback);
}
