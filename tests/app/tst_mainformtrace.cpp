// Real traces from the main window through a network of namespaces: the
// options reach the engine, the events fill the logs, the report and the
// status bar, and stops end a trace at any moment.
#include "asnresolver.h"
#include "eventhandover.h"
#include "grabfolder.h"
#include "helperprocess.h"
#include "innamespace.h"
#include "ledimage.h"
#include "logfeed.h"
#include "mainform.h"
#include "netnsnetwork.h"
#include "privatenameservice.h"
#include "probeclient.h"
#include "processlocale.h"
#include "processzone.h"
#include "reporttabsframe.h"
#include "reporttreevocabulary.h"
#include "settingskeys.h"
#include "tcplistener.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "velt.h"
#include "veltevents.h"
#include "veltthread.h"
#include "windowtestsettings.h"

#include <QtTest>

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/wait.h>

namespace
{

QString isolationProblem;
constexpr int tracePort = 8080;

// A probe helper started in the client's namespace; the process's traces
// run there while it lives.
struct HelperIn {
    explicit HelperIn(const NetnsNetwork &net)
    {
        InNamespace inClient(net, net.clientNode());
        if (inClient.entered())
            pid = startHelperProcess();
    }
    ~HelperIn() { endHelperProcess(pid); }
    pid_t pid = -1;
};

// Short waits and few probes: the network answers at once or never.
void shortTraces(MainForm &window)
{
    Ui::MainFormClass &f = *window.ui;
    f.LifetimeSpinBox->setValue(300);
    f.MaxTTLSpinBox->setValue(6);
    f.MinPpTTLSpinBox->setValue(1);
    f.MaxPpTTLSpinBox->setValue(2);
    f.AdvPDetailsFrame->setEnabled(true);
    f.AdvTDetailsFrame->setEnabled(true);
}

std::unique_ptr<MainForm> windowIn(const NetnsNetwork &net)
{
    // The window's engine thread (and the first window's resolver threads)
    // start in the client's namespace.
    InNamespace inClient(net, net.clientNode());
    if (!inClient.entered())
        return nullptr;
    auto window = std::make_unique<MainForm>();
    shortTraces(*window);
    return window;
}

// Counts the close events a window accepts.
struct CloseCounter : QObject {
    QHash<QObject *, int> closes;
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            ++closes[watched];
        return false;
    }
};

void choose(MainForm &window, const char *protocol)
{
    window.findChild<QRadioButton *>(QString::fromLatin1(protocol) + "RadioButton")->setChecked(true);
}

// Presses Trace with the dotted `target` in the field and the trace port in the box.
void startTrace(MainForm &window, const QString &target, int style = 0)
{
    Ui::ReportTabsFrameClass &report = *window.ui->ReportFrame->ui;
    report.SmartTargetCheckBox->setChecked(false);
    report.TargetPortSpinBox->setValue(tracePort);
    report.TraceStyleComboBox->setCurrentIndex(style);
    report.TargetAddrComboBox->setEditText(target);
    report.RunStopButton->click();
    QVERIFY(window.ui->ReportFrame->isRunning());
}

// Presses Stop, unless the Run has ended by itself (the button would start
// another).
void stopTrace(MainForm &window)
{
    if (window.ui->ReportFrame->isRunning())
        window.ui->ReportFrame->ui->RunStopButton->click();
    QVERIFY(!window.ui->ReportFrame->isRunning());
}

bool traceEnded(MainForm &window)
{
    return !window.traceLive && !window.engineThread->isBusy() && !window.engineThread->session;
}

QStringList reportAddresses(MainForm &window)
{
    QStringList addresses;
    QTreeWidget *tree = window.ui->ReportFrame->ui->TraceReportTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        addresses << tree->topLevelItem(i)->text(1);
    return addresses;
}

// What the window is sent for its logs, gathered as the window gathers it:
// fragments into lines; in the session log a separator after each trace; in
// the trace's log the lines since the trace started. Events the window drops
// (of another trace) are left out as it leaves them out.
class LogOracle : public QObject
{
public:
    explicit LogOracle(MainForm &window) : window(window) { window.installEventFilter(this); }

    QStringList sessionLines;
    QStringList traceLines;
    QList<QStringList> endedTraces; // the trace log's lines of each trace of a Run that went on
    QList<int> severities;          // of every log text taken
    QString lastStatus;             // of the last trace that ended
    int ends = 0;

    bool eventFilter(QObject *, QEvent *e) override
    {
        // Read before the window takes the event over: the oracle takes it
        // over too.
        if (int(e->type()) == SimpleLogEventType || int(e->type()) == VeltExitEventType)
            takeHandedOver(e);
        if (int(e->type()) == SimpleLogEventType) {
            const auto *log = static_cast<const SimpleLogEvent *>(e);
            if (log->sessionId != 0 && log->sessionId != window.sessionId)
                return false;
            severities << log->severity;
            pending += log->text;
            if (pending.endsWith(QLatin1Char('\n'))) {
                pending.chop(1);
                sessionLines << pending;
                traceLines << pending;
                pending.clear();
            }
        } else if (int(e->type()) == VeltExitEventType) {
            const auto *exit = static_cast<const VeltExitEvent *>(e);
            if (!window.traceLive || exit->sessionId != window.sessionId)
                return false;
            ++ends;
            lastStatus = exit->status;
            sessionLines << QString(52, QLatin1Char('-')) + QLatin1Char('\n');
            // A Run that goes on starts its next trace with an empty log.
            if (exit->err == 0 && window.ui->ReportFrame->isRunning()) {
                endedTraces << paragraphs(traceLines);
                traceLines.clear();
            }
        }
        return false;
    }

    // The paragraphs a log of these lines holds: one per line of text; an
    // empty first line of an empty log adds nothing.
    static QStringList paragraphs(const QStringList &lines)
    {
        QStringList shown;
        for (const QString &line : lines) {
            if (shown.isEmpty() && line.isEmpty())
                continue;
            shown << line.split(QLatin1Char('\n'));
        }
        return shown;
    }

private:
    MainForm &window;
    QString pending;
};

QStringList paragraphsOf(const QTextDocument &document)
{
    QStringList shown;
    if (document.isEmpty())
        return shown; // not even an empty paragraph
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        shown << block.text();
    return shown;
}

// No piece of a log carries a link, colour or weight, whatever it says and
// whatever its severity.
bool allPlain(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.hasProperty(QTextFormat::ForegroundBrush) ||
                format.hasProperty(QTextFormat::FontWeight))
                return false;
        }
    return true;
}

void grab(QWidget &window, const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVANTA_SCREENSHOTS");
    if (!dir.isEmpty())
        window.grab().save(dir + "/" + name + ".png");
}

} // namespace

class TestMainFormTrace : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowTestSettings> settings;

private slots:
    void init()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        NETNS_REQUIRED();
        settings = std::make_unique<WindowTestSettings>();
    }
    void cleanup()
    {
        settings.reset();
        QCOMPARE(MainForm::GlobalResolver, nullptr);
    }

    void oneTrace_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("green");
        QTest::addColumn<bool>("throughHelper");
        for (const bool helper : {false, true}) {
            // As the installed program traces: in the probe helper.
            const char *way = helper ? ", probe helper" : "";
            QTest::addRow("tcp open%s", way) << "TCP" << true << "TARGET OPEN" << true << helper;
            QTest::addRow("tcp closed%s", way) << "TCP" << false << "TARGET CLOSED" << false << helper;
            QTest::addRow("multi-port open%s", way)
                << "TCPMultiPort" << true << "TARGET OPEN" << true << helper;
            QTest::addRow("multi-port closed%s", way)
                << "TCPMultiPort" << false << "TARGET CLOSED" << false << helper;
            // The target's own answer: a port unreachable, an echo reply
            // (the target answering, as a SYN|ACK is).
            QTest::addRow("udp%s", way) << "UDP" << false << "port unreachable" << false << helper;
            QTest::addRow("icmp%s", way) << "ICMP" << false << "TARGET OPEN" << true << helper;
        }
    }
    void oneTrace()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, listening);
        QFETCH(bool, throughHelper);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        std::optional<HelperIn> helper;
        if (throughHelper) {
            helper.emplace(net);
            QVERIFY(helper->pid > 0);
        }
        std::optional<TcpListener> listener;
        if (listening) {
            listener.emplace(net, tracePort);
            QVERIFY(listener->fd >= 0);
        }
        auto window = windowIn(net);
        QVERIFY(window);
        const bool multiPort = protocol == "TCPMultiPort";
        choose(*window, multiPort ? "TCP" : protocol.toLatin1().constData());
        window->ui->BasicTCPCheckBox->setChecked(multiPort);
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        grab(*window, "before-" + protocol);

        startTrace(*window, net.targetAddress());
        QVERIFY(window->traceLive);
        QCOMPARE(window->statusLabel->text(), QString("No data"));
        grab(*window, "during-" + protocol);
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);
        grab(*window, "after-" + protocol + (listening ? "-open" : ""));

        const QStringList path = reportAddresses(*window);
        QVERIFY2(path.contains(net.routerAddress(1)), qPrintable(path.join(' ')));
        QVERIFY2(path.contains(net.targetAddress()), qPrintable(path.join(' ')));
        const QString log = window->ui->ReportFrame->ui->LogTextBrowser->toPlainText();
        QVERIFY2(log.contains("Velt trace finished at "), qPrintable(log));
        QVERIFY(window->ui->ReportFrame->ui->SessionLogTextBrowser->toPlainText().contains(QString(52, '-')));
        QCOMPARE(window->targetAddress, net.targetAddress());
        QCOMPARE(window->localAddress, net.clientAddress());
        const int engine = multiPort            ? VeltProtocolTCPMultiPort
                           : protocol == "UDP"  ? VeltProtocolUDP
                           : protocol == "ICMP" ? VeltProtocolICMP
                                                : VeltProtocolTCP;
        QCOMPARE(window->traceProtocol, engine);
        QVERIFY(!window->startTime.isEmpty());
        QVERIFY(window->startTime.endsWith(" UTC"));

        QTEST(window->statusLabel->text(), "status");
        QFETCH(bool, green);
        QCOMPARE(window->ledLabel->pixmap().toImage(), ledImage(green ? "greenled.png" : "redled.png"));
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    // A continuous run traces again and again until Stop, then never again.
    void continuousRunUntilStop()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TcpListener listener(net, tracePort);
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "TCP");
        startTrace(*window, net.targetAddress(), 2);
        const int first = window->sessionId;
        QTRY_VERIFY_WITH_TIMEOUT(window->sessionId >= first + 3, 120000);
        QVERIFY(window->traceLive);
        // The previous trace's result shows while the next one runs.
        QCOMPARE(window->statusLabel->text(), QString("TARGET OPEN"));
        stopTrace(*window);
        QVERIFY(traceEnded(*window));
        const int last = window->sessionId;
        QTest::qWait(1000); // whatever was still queued arrives and is dropped
        QCOMPARE(window->sessionId, last);
        QVERIFY(traceEnded(*window));
        QVERIFY(window->ui->ReportFrame->ui->TraceStyleComboBox->isEnabled());
    }

    // A hop that never answers holds the engine's wait; Stop still ends the
    // trace (a trace of this one would otherwise take hours).
    void stopBehindSilentHop()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(2, {"-A", "INPUT", "-j", "DROP"}));
        QVERIFY(net.iptables(2, {"-A", "FORWARD", "-j", "DROP"}));
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "TCP");
        window->ui->LifetimeSpinBox->setValue(100000);
        window->ui->MaxTTLSpinBox->setValue(255);
        window->ui->MinPpTTLSpinBox->setValue(100);
        window->ui->MaxPpTTLSpinBox->setValue(100);
        startTrace(*window, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(
            window->ui->ReportFrame->ui->LogTextBrowser->toPlainText().contains(net.routerAddress(1)), 30000);
        stopTrace(*window);
        QVERIFY(traceEnded(*window));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(window->statusLabel->text(), QString("No data"));
    }

    // Start and Stop in quick succession: no session is freed under the
    // engine and no stop is lost (the sanitizers watch).
    void startStopManyTimes()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "TCP");
        QTextBrowser *log = window->ui->ReportFrame->ui->LogTextBrowser;
        for (int i = 0; i < 200; ++i) {
            startTrace(*window, net.targetAddress());
            // Most stops come before the engine has begun; some once it probes.
            if (i % 4 == 3)
                QTRY_VERIFY_WITH_TIMEOUT(!log->document()->isEmpty() || traceEnded(*window), 30000);
            stopTrace(*window);
            QVERIFY(traceEnded(*window));
        }
        QCoreApplication::sendPostedEvents();
        QVERIFY(traceEnded(*window));
    }

    // Closing or destroying a window ends its trace.
    void closedWindowStopsItsRun()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QVERIFY(net.iptables(2, {"-A", "FORWARD", "-j", "DROP"}));
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "ICMP");
        window->ui->LifetimeSpinBox->setValue(100000);
        window->show();
        startTrace(*window, net.targetAddress(), 2);
        QVERIFY(window->engineThread->isBusy() || window->traceLive);
        window->close();
        QVERIFY(traceEnded(*window));

        startTrace(*window, net.targetAddress(), 2);
        window.reset();
    }

    // Quit, pressed in one of three windows while another runs a continuous
    // trace, a third shows its preferences (a dialog with its own event
    // loop) and a box of no window is open: every window closes through its
    // own close, the trace stops, the state kept is that of the window Quit
    // was pressed in (closed last), and the application's event loop ends.
    void quitClosesEveryWindow()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TcpListener listener(net, tracePort);
        auto first = windowIn(net);
        QVERIFY(first);
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        {
            // Opened as New opens them: deleted when closed by hand.
            InNamespace inClient(net, net.clientNode());
            QVERIFY(inClient.entered());
            first->newwindow();
            first->newwindow();
        }
        QList<MainForm *> opened;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<MainForm *>(widget); form && form != first.get())
                opened << form;
        }
        QCOMPARE(opened.size(), 2);
        MainForm *tracing = opened[0], *asking = opened[1];
        // Quit leaves them to the process's end; the test deletes them.
        const auto deleteOpened = qScopeGuard([guarded = QList<QPointer<MainForm>>{tracing, asking}] {
            for (const QPointer<MainForm> &window : guarded)
                delete window.data();
        });
        const QList<MainForm *> windows{first.get(), tracing, asking};
        CloseCounter counter;
        for (MainForm *window : windows) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTRY_VERIFY(!window->firstActivation);
            window->installEventFilter(&counter);
        }

        shortTraces(*tracing);
        choose(*tracing, "TCP");
        startTrace(*tracing, net.targetAddress(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(tracing->statusLabel->text(), QString("TARGET OPEN"), 60000);
        QVERIFY(tracing->ui->ReportFrame->isRunning());

        // What the next start should find: the asking window's state.
        asking->ui->LifetimeSpinBox->setValue(4321);
        asking->ui->ReportFrame->columnActions[AsnColumn]->setChecked(false);
        asking->resize(1234, 777);
        QMessageBox box(QMessageBox::Information, "Ruvanta", "A box of no window");
        box.setWindowModality(Qt::NonModal);
        box.show();

        bool preferencesReturned = false;
        QTimer::singleShot(0, first.get(), [&] {
            QTimer::singleShot(0, asking, [asking] {
                asking->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(asking));
                QTest::keyClick(asking, Qt::Key_Q, Qt::ControlModifier);
            });
            first->openpreferences();
            preferencesReturned = true;
        });
        // Only when Quit ends nothing: the loop would wait for ever.
        QTimer::singleShot(120000, [] { QCoreApplication::exit(2); });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(preferencesReturned);

        for (MainForm *window : windows) {
            QVERIFY(!window->isVisible());
            QCOMPARE(counter.closes.value(window), 1);
        }
        QVERIFY(traceEnded(*tracing));
        QVERIFY(!tracing->ui->ReportFrame->isRunning());
        const QSettings store;
        QCOMPARE(store.value("inspectors/pdetails/lifetime").toInt(), 4321);
        QCOMPARE(store.value("reportcols/3/vis").toInt(), 0);
        QCOMPARE(store.value(SettingsKeys::Geometry).toByteArray(), asking->saveGeometry());

        // The run never starts again.
        const int last = tracing->sessionId;
        QTest::qWait(500);
        QCOMPARE(tracing->sessionId, last);
        QVERIFY(traceEnded(*tracing));
        box.close();
    }

    // The local name is never looked up on the window's thread: the first
    // trace asks the shared resolver, a later one finds the answer.
    void localHostNameFromTheResolver()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        QCOMPARE(net.clientAddress(), QString("10.77.1.1"));
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "ICMP");
        QString name;
        QVERIFY(!MainForm::GlobalResolver->GetHost(net.clientAddress(), name));
        startTrace(*window, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(MainForm::GlobalResolver->GetHost(net.clientAddress(), name), 30000);
        startTrace(*window, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);
        QCOMPARE(window->localHostName, QString("client.test"));
    }

    void twoWindowsTraceAtOnce()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TcpListener listener(net, tracePort);
        auto first = windowIn(net);
        auto second = windowIn(net);
        QVERIFY(first && second);
        choose(*first, "TCP");
        choose(*second, "TCP");
        second->ui->SPortSpinBox->setValue(4000);
        startTrace(*first, net.targetAddress());
        startTrace(*second, net.targetAddress());
        QVERIFY(first->sessionId != second->sessionId);
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*first) && traceEnded(*second), 60000);
        for (MainForm *window : {first.get(), second.get()}) {
            QCOMPARE(window->statusLabel->text(), QString("TARGET OPEN"));
            QVERIFY(reportAddresses(*window).contains(net.targetAddress()));
        }
        // Each window's log holds its own trace only.
        QCOMPARE(first->ui->ReportFrame->ui->LogTextBrowser->toPlainText().count("Velt trace finished at "),
                 1);
        QCOMPARE(second->ui->ReportFrame->ui->LogTextBrowser->toPlainText().count("Velt trace finished at "),
                 1);
    }

    // A probe helper that has died: the next trace ends at once with a box
    // that says so, and the window stays usable.
    void deadHelperGivesAClearError()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        HelperIn helper(net);
        QVERIFY(helper.pid > 0);
        QCOMPARE(kill(helper.pid, SIGKILL), 0);
        QCOMPARE(waitpid(helper.pid, nullptr, 0), helper.pid);
        helper.pid = -1;
        auto window = windowIn(net);
        QVERIFY(window);
        window->show();
        choose(*window, "ICMP");
        startTrace(*window, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = window->findChild<QMessageBox *>()) != nullptr, 60000);
        QCOMPARE(box->text(), QString::fromLatin1(kProbeHelperGoneMessage));
        box->grab().save(grabFolder() + "/helper-gone-box.png");
        QVERIFY(window->ui->ReportFrame->ui->LogTextBrowser->toPlainText().contains(kProbeHelperGoneMessage));
        QVERIFY(window->ui->ReportFrame->ui->TraceStyleComboBox->isEnabled()); // stopped, ready again
        box->accept();
        QTRY_VERIFY(!window->findChild<QMessageBox *>());
    }

    // Local times chosen, the log's start and finish times, which the probe
    // helper writes in a zone of its own and in the C locale, are the
    // window's local times, as its statistics give them under the user's
    // locale: month names in English in both.
    void helperLogInTheWindowsZone_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("German") << "de_DE"; // Mär, Mai, Okt, Dez
        QTest::newRow("French") << "fr_FR"; // every month: janv., févr., …
    }
    void helperLogInTheWindowsZone()
    {
        QFETCH(QString, locale);
        NetnsNetwork net(1);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        std::optional<HelperIn> helper;
        {
            const ProcessZone helpersZone("UTC0");
            helper.emplace(net);
        }
        QVERIFY(helper->pid > 0);
        const ProcessZone windowsZone("JST-9");
        const ProcessLocale usersLocale(locale);
        QVERIFY2(usersLocale.isSet(), qPrintable(usersLocale.error()));
        auto window = windowIn(net);
        QVERIFY(window);
        window->useUTC = false;
        choose(*window, "ICMP");
        window->resize(1700, 700); // the statistics' time columns in full
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        startTrace(*window, net.targetAddress());
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);

        Ui::ReportTabsFrameClass &report = *window->ui->ReportFrame->ui;
        const QString log = report.LogTextBrowser->toPlainText();
        QVERIFY(!window->startTime.isEmpty() && !window->endTime.isEmpty());
        QVERIFY2(log.contains("Velt trace started at " + window->startTime + " JST\n"), qPrintable(log));
        QVERIFY2(log.contains("Velt trace finished at " + window->endTime + " JST ("), qPrintable(log));
        const QRegularExpression english("^\\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d\\d ");
        QVERIFY2(english.match(window->startTime).hasMatch(), qPrintable(window->startTime));
        for (QWidget *tab : {report.TraceLogTab, report.StatisticsTab}) {
            report.ReportTabs->setCurrentWidget(tab);
            QVERIFY(window->grab().save(grabFolder() + "/helper-zone-" + tab->objectName() + "-" + locale +
                                        ".png"));
        }
    }

    // Every line a continuous Run sends reaches both logs of the Log tab, in
    // order and plain, whether the tab is shown or hidden meanwhile; a log
    // exported while lines still wait for their batch holds them too, and
    // the status bar shows the result of the last trace that ended.
    void logTabHoldsEveryLine_data()
    {
        QTest::addColumn<bool>("logTabShown");
        QTest::newRow("Log tab shown") << true;
        QTest::newRow("Log tab hidden, shown after") << false;
    }
    void logTabHoldsEveryLine()
    {
        QFETCH(bool, logTabShown);
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        HelperIn helper(net);
        QVERIFY(helper.pid > 0);
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "TCP");
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ReportTabsFrame *frame = window->ui->ReportFrame;
        Ui::ReportTabsFrameClass &report = *frame->ui;
        // The user has looked at the tab before.
        report.ReportTabs->setCurrentWidget(report.TraceLogTab);
        QCoreApplication::processEvents();
        report.ReportTabs->setCurrentWidget(logTabShown ? report.TraceLogTab : report.TraceReportTab);

        LogOracle oracle(*window);
        // Texts of every severity that belong to no trace (as the lookup
        // threads send them), looking like markup.
        for (int severity = RVTWarning; severity <= RVTRegistryText; ++severity) {
            auto *text = new SimpleLogEvent(0);
            text->text = QStringLiteral("<b>severity %1</b> <a href=\"http://evil/\">x</a>\n").arg(severity);
            text->severity = severity;
            QCoreApplication::postEvent(window.get(), text);
        }
        startTrace(*window, net.targetAddress(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(oracle.ends >= 1, 60000);

        // Exported while lines wait: the file holds them.
        QTRY_VERIFY_WITH_TIMEOUT(frame->traceLog->pendingCount() > 0 && window->traceLive, 60000);
        const QStringList shownNow = LogOracle::paragraphs(oracle.traceLines);
        QTemporaryDir dir;
        const QString file = dir.filePath("lastlog.html");
        QCOMPARE(frame->WriteTabExport(4, file), QString());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QTextDocument exported;
        exported.setHtml(QString::fromUtf8(written.readAll()));
        QCOMPARE(paragraphsOf(exported), shownNow);
        if (logTabShown)
            QVERIFY(window->grab().save(grabFolder() + "/log-tab-during-run.png"));

        QTRY_VERIFY_WITH_TIMEOUT(oracle.ends >= 2, 60000);
        stopTrace(*window);
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);
        QVERIFY(oracle.ends <= 3); // the session log is not trimmed yet
        QVERIFY(oracle.severities.contains(RVTEngineText));
        for (QTextEdit *log : {report.LogTextBrowser, report.SessionLogTextBrowser}) {
            const QStringList &lines = log == report.LogTextBrowser ? oracle.traceLines : oracle.sessionLines;
            QTRY_COMPARE(paragraphsOf(*log->document()), LogOracle::paragraphs(lines));
            QVERIFY(allPlain(*log->document()));
        }
        QVERIFY(paragraphsOf(*report.SessionLogTextBrowser->document())
                    .contains("<b>severity 3</b> <a href=\"http://evil/\">x</a>"));
        QCOMPARE(window->statusLabel->text(), oracle.lastStatus);
        QVERIFY(!oracle.lastStatus.isEmpty());

        if (!logTabShown) {
            QVERIFY(!frame->sessionLog->isLaidOut());
            report.ReportTabs->setCurrentWidget(report.TraceLogTab);
            QVERIFY(frame->sessionLog->isLaidOut());
        }
        // Both logs show their newest lines.
        for (QTextEdit *log : {report.LogTextBrowser, report.SessionLogTextBrowser}) {
            QTextCursor last(log->document());
            last.movePosition(QTextCursor::End);
            last.movePosition(QTextCursor::PreviousBlock);
            QTRY_VERIFY(log->viewport()->rect().contains(log->cursorRect(last).center()));
        }
        QVERIFY(window->grab().save(grabFolder() + "/log-tab-" + QTest::currentDataTag() + ".png"));
    }

    // The trace's log during and after a Run of traces shorter than a batch
    // of log lines: while the Run goes on it shows a trace that ended whole,
    // its summary included, though the next trace clears the log at once;
    // a one-time trace after the Run (the Log tab hidden meanwhile) shows
    // its last line when the tab is opened, as one before the Run does.
    void runShowsEndedTracesWhole()
    {
        NetnsNetwork net(2);
        QVERIFY2(net.isUp(), qPrintable(net.error()));
        TcpListener listener(net, tracePort);
        auto window = windowIn(net);
        QVERIFY(window);
        choose(*window, "TCP");
        window->resize(1100, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Ui::ReportTabsFrameClass &report = *window->ui->ReportFrame->ui;
        QTextEdit *view = report.LogTextBrowser;
        const auto lastLineShown = [view] {
            QTextCursor last(view->document()->lastBlock());
            return view->viewport()->rect().contains(view->cursorRect(last).center());
        };
        // A one-time trace, then the Log tab opened: its summary in view.
        const auto oneTimeTraceShowsItsEnd = [&] {
            startTrace(*window, net.targetAddress());
            if (!QTest::qWaitFor([&] { return traceEnded(*window); }, 60000))
                return false;
            report.ReportTabs->setCurrentWidget(report.TraceLogTab);
            return view->toPlainText().contains("Velt trace finished at ") && QTest::qWaitFor(lastLineShown);
        };
        QVERIFY(oneTimeTraceShowsItsEnd());
        QVERIFY(view->verticalScrollBar()->maximum() > 0); // the log is longer than its view

        LogOracle oracle(*window);
        bool endedShownWhole = false;
        connect(view->document(), &QTextDocument::contentsChanged, &oracle, [&] {
            if (window->traceLive && oracle.endedTraces.contains(paragraphsOf(*view->document())))
                endedShownWhole = true;
        });
        startTrace(*window, net.targetAddress(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(endedShownWhole, 60000);
        QVERIFY(window->grab().save(grabFolder() + "/log-tab-ended-trace-in-run.png"));
        report.ReportTabs->setCurrentWidget(report.TraceReportTab);
        const int ends = oracle.ends;
        QTRY_VERIFY_WITH_TIMEOUT(oracle.ends >= ends + 3, 60000);
        stopTrace(*window);
        QTRY_VERIFY_WITH_TIMEOUT(traceEnded(*window), 60000);

        QVERIFY(oneTimeTraceShowsItsEnd());
        QVERIFY(window->grab().save(grabFolder() + "/log-tab-after-run.png"));
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: host names of the test network are looked up
    // nowhere but in this process's own name service.
    const QByteArray hosts = "127.0.0.1 localhost\n"
                             "10.77.1.1 client.test\n";
    if (!enterPrivateNameService(hosts, &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    QApplication app(argc, argv);
    TestMainFormTrace test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainformtrace.moc"
