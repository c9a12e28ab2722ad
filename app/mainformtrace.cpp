// Trace control of the main window: starting and stopping the engine
// thread, the events it posts, and the status light.
#include "mainform.h"

#include "asnresolver.h"
#include "eventhandover.h"
#include "logfeed.h"
#include "qmaprouter.h"
#include "reporttabsframe.h"
#include "reporttreebuilder.h"
#include "reporttreevocabulary.h"
#include "rvtlogger.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "velt.h"
#include "veltevents.h"
#include "veltthread.h"
#include "versionchecker.h"

#include <QLabel>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>
#include <QTreeWidget>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

namespace
{

const char redLed[] = ":/new/leds/Resources/redled.png";
const char greenLed[] = ":/new/leds/Resources/greenled.png";

QString dotted(const in_addr &address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, text, sizeof text))
        return QString();
    return QString::fromLatin1(text);
}

} // namespace

// ------------------------------------------------------------- start

void MainForm::StartVelt(QString address, int port)
{
    RVTLogger::WriteToLog(2, QStringLiteral("Starting Velt"));
    if (engineThread->isBusy())
        return;

    // The engine session points into targetBuffer for the whole trace: only a
    // dotted IPv4 address that fits is accepted.
    const QByteArray target = address.trimmed().toUtf8();
    in_addr parsed;
    if (target.size() >= int(sizeof targetBuffer) || inet_pton(AF_INET, target.constData(), &parsed) != 1) {
        RVTLogger::WriteToLog(1, QStringLiteral("Refused target address: ") + address);
        ui->ReportFrame->SetStateStopped();
        return;
    }
    // A trace that ended without its exit event being handled still holds
    // its session.
    closeEngineSession();

    ui->ReportFrame->traceLog->clear();

    RVTLogger::WriteToLog(5, QStringLiteral("Open Velt session"));
    _velt_session_params *session = VeltSessionOpen();

    static int sessIdGenerator = 0;
    sessionId = ++sessIdGenerator;
    ui->ReportFrame->ui->MapFrame->sessionId = sessionId;
    engineThread->model.sessionId = sessionId;

    std::memset(targetBuffer, 0, sizeof targetBuffer);
    std::memcpy(targetBuffer, target.constData(), size_t(target.size()));
    applySessionOptions(session, port);

    if (session->dport != port) {
        const bool shifted =
            session->protocol == VeltProtocolUDP || session->protocol == VeltProtocolTCPMultiPort;
        // The engine's choice, not an edit of the user's.
        const QScopedValueRollback<bool> loading(loadingPorts, true);
        ui->ReportFrame->ui->TargetPortSpinBox->setValue(shifted ? session->dport + 1 : session->dport);
    }

    VeltSetupDisableResolver(session);

    RVTLogger::WriteToLog(5, QStringLiteral("Create Velt thread"));
    engineThread->setVeltSession(this, session, lookupSession);
    session->verbosity = 3;

    showTraceResult(false, tr("No data"));
    traceLive = true;

    RVTLogger::WriteToLog(5, QStringLiteral("Start Velt thread"));
    engineThread->doWork();
}

void MainForm::applySessionOptions(_velt_session_params *session, int port)
{
    if (useUTC)
        VeltSetupUTCTimes(session);
    session->print_times = 1;

    if (ui->UDPRadioButton->isChecked())
        VeltSetupUDPMode(session);
    else if (ui->ICMPRadioButton->isChecked())
        session->protocol = VeltProtocolICMP;
    else if (ui->BasicTCPCheckBox->isChecked())
        session->protocol = VeltProtocolTCPMultiPort;

    if (ui->RandomSPortCheckBox->isChecked()) {
        session->random_sport = 1;
        session->sport = rand() % 32525 + 32525;
    } else {
        VeltSetupSourcePort(session, ui->SPortSpinBox->value());
    }

    if (ui->TCPRadioButton->isChecked()) {
        if (ui->TModeAdaptRadioButton->isChecked())
            VeltSetupAdaptiveMode(session);
        else if (ui->TModeFINRadioButton->isChecked())
            VeltSetupFIN(session);
    }

    if (ui->AdvPDetailsFrame->isEnabled()) {
        if (!ui->SmartLengthCheckBox->isChecked())
            VeltSetupLengthOfPacket(session, ui->PLengthSpinBox->value());
        session->timeout_ms = ui->LifetimeSpinBox->value();
        if (ui->MinDelayRadioButton->isChecked())
            session->tos_min_delay = 1;
        session->max_ttl = ui->MaxTTLSpinBox->value();
        if (!ui->RandomISeqNumCheckBox->isChecked())
            session->isn = uint32_t(ui->InitSeqNumSpinBox->value());
    }

    if (ui->AdvTDetailsFrame->isEnabled()) {
        session->ahead_limit = ui->WAheadLimitSpinBox->value();
        session->scatter_ms = ui->MinScatterSpinBox->value();
        session->break_on_icmp = ui->StopICMPCheckBox->isChecked() ? 1 : 0;
        session->min_probes = ui->MinPpTTLSpinBox->value();
        session->max_probes = ui->MaxPpTTLSpinBox->value();
    }

    session->target_text = targetBuffer;

    if (!ui->ReportFrame->ui->SmartTargetCheckBox->isChecked())
        VeltSetupDestinationPort(session, QByteArray::number(port).constData());
}

// -------------------------------------------------------------- stop

void MainForm::StopVelt()
{
    RVTLogger::WriteToLog(2, QStringLiteral("Stoping Velt"));
    if (traceLive) {
        traceLive = false;
        setCursor(Qt::ArrowCursor);
    }
    while (engineThread->isBusy()) {
        RVTLogger::WriteToLog(5, QStringLiteral("Wait termination of Velt body"));
        // Asked again at short intervals: a request made just before the
        // engine reset its status would otherwise wait for the whole trace.
        engineThread->requestTermination();
        engineThread->waitForWorkEnd(50);
        RVTLogger::WriteToLog(5, QStringLiteral("Velt thread is suspended"));
    }
    _velt_session_params *session = engineThread->session;
    if (!session)
        return;

    localAddress = dotted(session->local_addr);
    traceSourcePort = session->sport;
    targetText = session->target_text ? QString::fromUtf8(session->target_text) : QString();
    targetAddress = dotted(session->target_addr);
    traceDestinationPort = session->dport;
    traceProtocol = session->protocol;
    // The name comes from the shared resolver's cache; a miss is looked up
    // in the background for the next trace, never here on the GUI thread.
    QString name;
    if (GlobalResolver && !localAddress.isEmpty() && GlobalResolver->GetHost(localAddress, name) &&
        name != localAddress)
        localHostName = name;
    else
        localHostName.clear();
    deviceName = session->device ? QString::fromLocal8Bit(session->device) : QString();
    if (session->local_time) {
        startTime = engineThread->startTimeText;
        endTime = engineThread->finishTimeText;
    } else {
        startTime = engineThread->startTimeText + QStringLiteral(" UTC");
        endTime = engineThread->finishTimeText + QStringLiteral(" UTC");
    }

    RVTLogger::WriteToLog(5, QStringLiteral("Close Velt session"));
    closeEngineSession();
}

void MainForm::closeEngineSession()
{
    _velt_session_params *session = engineThread->session;
    if (!session)
        return;
    // Closing the capture can take a good part of a second; the window goes
    // on meanwhile. The session is no longer the engine thread's, and the
    // application waits for the pool before it ends.
    engineThread->session = nullptr;
    handOver(session);
    QThreadPool::globalInstance()->start([session]() {
        takeOver(session);
        VeltSessionClose(session);
    });
}

// ------------------------------------------------------------ events

// The one handler of the events posted to the window: the engine thread's
// and the update check's. An event of a trace that is no longer the
// current one is dropped here, before any handler sees it.
void MainForm::customEvent(QEvent *e)
{
    takeHandedOver(e);
    if (const auto *traced = dynamic_cast<const TraceEvent *>(e); traced && !isCurrentTrace(*traced))
        return;
    switch (int(e->type())) {
    case SimpleLogEventType: handleLog(static_cast<SimpleLogEvent *>(e)); break;
    case BeginReportEventType: handleBeginReport(static_cast<BeginReportEvent *>(e)); break;
    case VeltExitEventType: handleExit(static_cast<VeltExitEvent *>(e)); break;
    case AutoPortsEventType: handleAutoPorts(static_cast<AutoPortsEvent *>(e)); break;
    case NewVersionEvent::EventType: handleNewVersion(static_cast<NewVersionEvent *>(e)); break;
    default: QMainWindow::customEvent(e); break;
    }
}

bool MainForm::isCurrentTrace(const TraceEvent &e) const
{
    // Log text of no trace (id 0: the lookup workers') always counts, and
    // the current trace's log also after a stop; the rest only while the
    // trace still wants its report.
    if (int(e.type()) == SimpleLogEventType)
        return e.sessionId == 0 || e.sessionId == sessionId;
    return traceLive && e.sessionId == sessionId;
}

void MainForm::handleLog(SimpleLogEvent *e)
{
    pendingLog += e->text;
    if (!pendingLog.endsWith(QLatin1Char('\n')))
        return;
    pendingLog.chop(1);
    ui->ReportFrame->AppendLogLine(pendingLog);
    pendingLog.clear();
}

void MainForm::handleBeginReport(BeginReportEvent *)
{
    ui->ReportFrame->ClearReport();
    setCursor(Qt::WaitCursor);
}

void MainForm::handleAutoPorts(AutoPortsEvent *e)
{
    const QScopedValueRollback<bool> loading(loadingPorts, true);
    ui->SPortSpinBox->setValue(e->sourcePort);
    ui->ReportFrame->ui->TargetPortSpinBox->setValue(e->destinationPort);
}

void MainForm::handleExit(VeltExitEvent *e)
{
    ReportTabsFrame *report = ui->ReportFrame;
    StopVelt();
    report->sessionLog->append(QString(52, QLatin1Char('-')) + QLatin1Char('\n'));
    trimSessionLog();
    setCursor(Qt::ArrowCursor);

    ReportTreeBuilder::GenerateDisplayTree(&engineThread->model, report->ui->TraceReportTree,
                                           report->delegate, true);
    countSynopsisRows();

    RVTLogger::WriteToLog(5, QStringLiteral("Update statistics"));
    report->UpdateStatistics(traceProtocol, targetAddress, targetText, traceDestinationPort, localAddress,
                             traceSourcePort, localHostName, deviceName, startTime, endTime);

    // A Run stopped meanwhile never repeats.
    if (e->err == 0 && report->isRunning() && report->IsNeedRepeatTrace()) {
        StartVelt(report->targetAddress, report->ui->TargetPortSpinBox->value());
    } else {
        report->SetStateStopped();
        // The Run's last trace shows its log in full from now.
        report->traceLog->flush();
    }

    showTraceResult(!report->isTraceBlocked() && e->targetOpen, e->status);

    if (e->err != 0) {
        // Window-modal and not waited for: the end of the trace is handled
        // in full now, and the box goes with its window.
        auto *box = new QMessageBox(QMessageBox::Critical, tr("Ruvanta"), e->errorText, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    } else
        report->PlaceRouteToMap();

    report->RecomposeSynopsisPage(-1);
}

void MainForm::showTraceResult(bool open, const QString &text)
{
    ledLabel->setPixmap(QPixmap(QString::fromLatin1(open ? greenLed : redLed)));
    statusLabel->setText(text);
}

void MainForm::trimSessionLog()
{
    ui->ReportFrame->sessionLog->flush();
    QTextDocument *log = ui->ReportFrame->ui->SessionLogTextBrowser->document();
    if (traceEndCount == 5) {
        const int removed = std::min(traceEnds[1], log->characterCount() - 1);
        QTextCursor cursor(log);
        // Positions set inside an edit block ask nothing of the layout.
        cursor.beginEditBlock();
        cursor.setPosition(removed, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.endEditBlock();
        for (int i = 0; i < 4; ++i)
            traceEnds[i] = traceEnds[i + 1] - removed;
        traceEndCount = 4;
    }
    traceEnds[traceEndCount] = log->characterCount() - 1; // the end of the log
    ++traceEndCount;
}

void MainForm::countSynopsisRows()
{
    ReportTabsFrame *report = ui->ReportFrame;
    QTreeWidget *tree = report->ui->TraceReportTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = tree->topLevelItem(i);
        report->IncSynHopCount(row->text(AddressColumn));
        QString network;
        if (row->data(NetworkColumn, SpecialAddressRole).toBool()) {
            network = QStringLiteral("N/A");
        } else {
            network = row->text(NetworkColumn);
            const int asn = row->data(AsnColumn, Qt::DisplayRole).toInt();
            if (network.isEmpty() && asn != 0)
                network = tr("AS%1").arg(asn);
        }
        report->IncSynNetCount(network);
    }
}

void MainForm::GeoUnavailable(bool nedrik, int sessId)
{
    if (sessId != sessionId)
        return;
    const QString text =
        nedrik ? tr("Nedrik did not return geocoding data.\nPlease try again later or select an\n"
                    "alternative geocoding data source.")
               : tr("CAIDA did not return geocoding data.\nPlease try again later or select an\n"
                    "alternative geocoding data source.");
    QMessageBox::warning(this, tr("Ruvanta"), text, QMessageBox::Ok);
}
