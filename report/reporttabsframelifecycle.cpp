// Report frame: target entry, Trace and Stop, the running and stopped states and the trace styles.
#include "reporttabsframe.h"

#include "asnresolver.h"
#include "hostlookup.h"
#include "latencygraphview.h"
#include "qdnsacquisitiondialog.h"
#include "qmaprouter.h"
#include "synopsisgenerator.h"
#include "targetdecoder.h"
#include "timetypedialog.h"
#include "ui_reporttabsframe.h"
#include "ui_timetypedialog.h"

#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>

#include <limits>
#include <memory>

namespace
{

// The text may hold the user's own target or a name server's: shown as
// plain text, never as markup.
void inform(const QString &text)
{
    QMessageBox box(QMessageBox::Information, ReportTabsFrame::tr("Ruvanta"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Shows `text` in the target field: its list item when there is one spelled
// exactly so, else as the field's edit text.
void showTarget(QComboBox *field, const QString &text)
{
    const int index = field->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        field->setCurrentIndex(index);
    else
        field->setEditText(text);
}

} // namespace

void ReportTabsFrame::RunStopClick()
{
    if (isRunning()) {
        if (traceControl)
            traceControl->stopTrace();
        SetStateStopped();
        return;
    }

    // A press supersedes a name lookup of an earlier press still under way.
    AbandonTargetLookup();

    const bool smartWasChecked = ui->SmartTargetCheckBox->isChecked();

    if (ui->TargetAddrComboBox->currentText().isEmpty()) {
        inform(tr("You must enter a target\nfor the trace."));
        return;
    }

    if (ui->TraceStyleComboBox->currentIndex() == 1 && !GetStopTime(stopTime))
        return;

    QString refusal;
    QString target = DecodeUrl(&refusal);
    if (target.isEmpty()) {
        inform(refusal);
        return;
    }

    if (target.contains('@')) {
        if (!chooseMailServer(target))
            return;
    } else if (SynopsisGenerator *synopsis = lookupSources().synopsis) {
        synopsis->emailMode = false;
    }

    // Names resolve on the system's resolver threads: a slow or silent name
    // server must never freeze the window.
    QString dotted;
    if (HostLookup::isAddress(target, &dotted)) {
        startRun(target, dotted, smartWasChecked);
        return;
    }
    pendingLookupId =
        QHostInfo::lookupHost(target, this, [this, target, smartWasChecked](const QHostInfo &info) {
            if (info.lookupId() != pendingLookupId)
                return;
            AbandonTargetLookup();
            for (const QHostAddress &address : info.addresses()) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    startRun(target, address.toString(), smartWasChecked);
                    return;
                }
            }
            inform(lookupFailure(target, info));
        });
    if (traceControl)
        traceControl->showNameLookup(target);
}

QString ReportTabsFrame::lookupFailure(const QString &target, const QHostInfo &info)
{
    // "No such name" is the name server's answer; anything else (a time-out,
    // a server failure) means there was no answer to go by.
    if (info.error() == QHostInfo::HostNotFound)
        return tr("Unknown host \"%1\"").arg(target);
    if (info.error() != QHostInfo::NoError)
        return tr("No answer from the name server for \"%1\".").arg(target);
    return tr("\"%1\" has no IPv4 address.\nRuvanta traces IPv4 targets only.").arg(target);
}

// The lookup is left to finish and its answer is dropped by its id: Qt's
// abortHostLookup loses the answer's receiver when the lookup has already
// started, a leak for every abandoned name.
void ReportTabsFrame::AbandonTargetLookup()
{
    if (pendingLookupId == -1)
        return;
    pendingLookupId = -1;
    if (traceControl)
        traceControl->showNameLookup(QString());
}

bool ReportTabsFrame::chooseMailServer(QString &target)
{
    SynopsisGenerator *synopsis = lookupSources().synopsis;
    if (synopsis) {
        synopsis->emailAddress = target;
        synopsis->emailMode = true;
    }

    const QString domain = target.mid(target.indexOf('@') + 1);
    std::unique_ptr<QDnsAcquisitionDialog> dialog(new QDnsAcquisitionDialog(window()));

    int answer = dialog->Acquire(domain, true);
    if (answer == QDnsAcquisitionDialog::Failed)
        inform(dialog->failureText());
    if (answer != QDialog::Accepted)
        return false;
    if (synopsis) {
        synopsis->emailDomain = domain;
        synopsis->mxRecords = dialog->mxRecords;
    }

    if (!dialog->mxRecords.isEmpty()) {
        // The most preferred server; among equal preferences the first listed.
        int best = std::numeric_limits<int>::max();
        for (const QDnsMailExchangeRecord &record : dialog->mxRecords) {
            if (int(record.preference()) < best) {
                best = record.preference();
                target = record.exchange();
            }
        }
    } else {
        answer = dialog->Acquire(domain, false);
        if (answer == QDnsAcquisitionDialog::Failed)
            inform(dialog->failureText());
        if (answer != QDialog::Accepted)
            return false;
        if (synopsis)
            synopsis->aRecords = dialog->aRecords;
        if (dialog->aRecords.isEmpty()) {
            inform(tr("There is currently no mail server associated\nwith \"%1\"")
                       .arg(ui->TargetAddrComboBox->currentText()));
            return false;
        }
        target = dialog->aRecords.first().toString();
    }

    QComboBox *field = ui->TargetAddrComboBox;
    if (field->findText(target, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        field->insertItem(0, target);
    showTarget(field, target);
    return true;
}

void ReportTabsFrame::startRun(const QString &target, const QString &address, bool smartWasChecked)
{
    // The engine copies the address into a fixed buffer: only a dotted IPv4
    // address ever goes to the window.
    QHostAddress parsed;
    if (address.size() > 15 || !parsed.setAddress(address) ||
        parsed.protocol() != QAbstractSocket::IPv4Protocol) {
        inform(tr("Unknown host \"%1\"").arg(target));
        return;
    }
    targetAddress = parsed.toString();

    const LookupSources sources = lookupSources();
    if (sources.synopsis) {
        sources.synopsis->host = target;
        sources.synopsis->nedrikSource =
            sources.sharedResolver && sources.sharedResolver->dataSource == NedrikSource;
        sources.synopsis->session = sources.lookupSession;
    }
    synopsisOnShow = -1;
    if (sources.synopsis)
        sources.synopsis->GenerateSynopsis();

    SetStateRunning();
    if (traceControl)
        traceControl->startTrace(targetAddress, ui->TargetPortSpinBox->value());
    // A port taken from the target applies to the trace just started; the
    // box keeps it.
    ui->SmartTargetCheckBox->setChecked(smartWasChecked);
}

QString ReportTabsFrame::DecodeUrl(QString *refusal)
{
    const DecodedTarget decoded = decodeTarget(ui->TargetAddrComboBox->currentText());
    if (!decoded.refusal.isEmpty()) {
        // The user's text stays as typed, to be corrected.
        if (refusal)
            *refusal = decoded.refusal;
        return QString();
    }

    int port = decoded.port;
    if (port <= 0 && !decoded.scheme.isEmpty())
        port = servicePort(decoded.scheme, serviceProtocolName());
    if (port >= 0) {
        ui->SmartTargetCheckBox->setChecked(false);
        ui->TargetPortSpinBox->setValue(port);
    }

    showTarget(ui->TargetAddrComboBox, decoded.target);
    return decoded.target;
}

QString ReportTabsFrame::serviceProtocolName() const
{
    return traceControl ? traceControl->protocolName() : QStringLiteral("tcp");
}

void ReportTabsFrame::SetStateRunning()
{
    ui->TraceStyleComboBox->setEnabled(false);
    ui->TargetAddrComboBox->setEnabled(false);
    ui->TargetPortSpinBox->setEnabled(false);
    ui->SmartTargetCheckBox->setEnabled(false);

    // The panels stay usable during the trace; their states at the start come back at the end.
    if (traceControl) {
        for (int panel = 0; panel < TraceControl::OptionPanelCount; ++panel)
            panelDisabled[panel] = !traceControl->isOptionPanelEnabled(TraceControl::OptionPanel(panel));
    }

    ui->RunStopButton->setText(tr("Stop"));

    ui->TraceReportTree->clear();
    ui->SmallLatencyGraphView->rowsRemoved();
    ui->LatGraphView->rowsRemoved();
    ui->SessionStatTreeWidget->clear();
    ui->MapFrame->ClearRoute();
    attributionLabel->clear();
    ShowRouteNote(QString());

    runRow = nullptr;

    if (traceControl)
        traceControl->showBusy(true);
    if (ASNResolver *resolver = lookupSources().sharedResolver)
        resolver->geoAvailable = true;

    synopsisHopCount = 0;
    synopsisNetCount = 0;
    networkList.clear();
}

void ReportTabsFrame::SetStateStopped()
{
    ui->TraceStyleComboBox->setEnabled(true);
    ui->TargetAddrComboBox->setEnabled(true);
    ui->SmartTargetCheckBox->setEnabled(true);
    ui->TargetPortSpinBox->setEnabled(!ui->SmartTargetCheckBox->isChecked());

    if (traceControl) {
        for (int panel = 0; panel < TraceControl::OptionPanelCount; ++panel)
            traceControl->setOptionPanelEnabled(TraceControl::OptionPanel(panel), !panelDisabled[panel]);
    }

    ui->RunStopButton->setText(tr("Trace"));

    if (traceControl)
        traceControl->showBusy(false);
}

bool ReportTabsFrame::isRunning() const
{
    return !ui->TraceStyleComboBox->isEnabled();
}

bool ReportTabsFrame::IsNeedRepeatTrace()
{
    // A Run that was stopped never starts another trace, whatever its style.
    if (!isRunning())
        return false;
    switch (ui->TraceStyleComboBox->currentIndex()) {
    case 0: return false;
    case 1:
        if (QDateTime::currentDateTime() < stopTime)
            return true;
        QApplication::alert(window(), 0);
        return false;
    default: return true;
    }
}

bool ReportTabsFrame::GetStopTime(QDateTime &stop)
{
    TimeTypeDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const int hours = dialog.ui->HourSpinBox->value();
    const int minutes = dialog.ui->MinSpinBox->value();
    const int seconds = dialog.ui->SecSpinBox->value();
    stop = QDateTime::currentDateTime()
               .addDays(hours / 24)
               .addSecs(qint64(hours % 24) * 3600 + minutes * 60 + seconds);
    return true;
}

void ReportTabsFrame::on_TargetPortSpinBox_valueChanged(int)
{
    if (!traceControl || !traceControl->isLoadingPorts())
        portEdited = true;
}
