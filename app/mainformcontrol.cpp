// What the report frame asks of the main window: starting and stopping its
// traces, the option values and the busy indicator.
#include "mainform.h"

#include "animationframe.h"
#include "asnresolver.h"
#include "qinspectorpanel.h"
#include "ui_mainform.h"
#include "veltthread.h"

#include <QProgressBar>

namespace
{

// Any OptionPanel value other than the two advanced panels, an unknown one included, maps to the
// standard options frame.
QInspectorPanel *optionPanel(const Ui::MainFormClass &ui, TraceControl::OptionPanel panel)
{
    switch (panel) {
    case TraceControl::ProbeDetailsPanel: return ui.AdvPDetailsFrame;
    case TraceControl::TracingDetailsPanel: return ui.AdvTDetailsFrame;
    default: return ui.StandartOptionsFrame;
    }
}

} // namespace

void MainForm::startTrace(const QString &address, int port)
{
    // The previous trace's model is emptied here, before StartVelt checks whether the engine
    // thread is busy or the address is acceptable.
    engineThread->model.Clear();
    StartVelt(address, port);
}

void MainForm::stopTrace()
{
    StopVelt();
}

// TCP is tested before UDP, and "icmp" is the fallback, so it is also returned when neither radio
// button is checked.
QString MainForm::protocolName() const
{
    if (ui->TCPRadioButton->isChecked())
        return QStringLiteral("tcp");
    if (ui->UDPRadioButton->isChecked())
        return QStringLiteral("udp");
    return QStringLiteral("icmp");
}

bool MainForm::isOptionPanelEnabled(OptionPanel panel) const
{
    return optionPanel(*ui, panel)->isEnabled();
}

void MainForm::setOptionPanelEnabled(OptionPanel panel, bool enabled)
{
    optionPanel(*ui, panel)->setEnabled(enabled);
}

bool MainForm::isLoadingPorts() const
{
    return loadingPorts;
}

void MainForm::showBusy(bool busy)
{
    if (busy) {
        animation->start();
        // A range of 0 to 0 turns the QProgressBar into a busy indicator with no value; a range of
        // 0 to 1 gives it a finite range again before it is hidden.
        busyBar->setRange(0, 0);
        busyBar->show();
    } else {
        animation->stop();
        busyBar->setRange(0, 1);
        busyBar->hide();
    }
}

void MainForm::showNameLookup(const QString &name)
{
    if (!name.isEmpty()) {
        // The status text is saved only at the first of back-to-back lookups, so a second name
        // does not save the "Looking up" text as the status to restore.
        if (!nameLookupShown)
            statusBeforeLookup = statusLabel->text();
        nameLookupShown = true;
        statusLabel->setText(tr("Looking up \"%1\"…").arg(name));
        showBusy(true);
    } else if (nameLookupShown) {
        nameLookupShown = false;
        statusLabel->setText(statusBeforeLookup);
        showBusy(false);
    }
}

QPrinter *MainForm::windowPrinter()
{
    return &printer;
}

TraceLookupSources MainForm::lookupSources() const
{
    TraceLookupSources sources;
    sources.resolver = GlobalResolver;
    sources.sessionId = sessionId;
    sources.lookupSession = lookupSession;
    sources.synopsis = synopsis;
    // The same GlobalResolver pointer fills both the resolver and sharedResolver fields.
    sources.sharedResolver = GlobalResolver;
    return sources;
}
