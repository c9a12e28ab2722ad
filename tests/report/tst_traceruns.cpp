// Runs of each trace style from a real main window through the namespace
// network, ended by themselves and by Stop. The window's engine thread is
// started inside the client namespace, so its probes never leave it.
#include "grabfolder.h"
#include "innamespace.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "netnsnetwork.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "ui_mainform.h"
#include "windowfixture.h"

#include <QtTest>

class TestTraceRuns : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void oneTime();
    void oneTimeStopped();
    void timedEndsAtItsStopTime_data();
    void timedEndsAtItsStopTime();
    void timedStopped();
    void continuousUntilStop();

private:
    void start(int style);
    // Session ids count the traces of the process, from 1.
    int nextSession() const { return window->sessionId < 0 ? 1 : window->sessionId + 1; }
    void verifyStaysStopped();

    std::unique_ptr<NetnsNetwork> net;
};

void TestTraceRuns::initTestCase()
{
    NETNS_REQUIRED();
    settings = std::make_unique<WindowTestSettings>();

    net = std::make_unique<NetnsNetwork>(2, 71);
    QVERIFY2(net->isUp(), qPrintable(net->error()));
    // The window traces from the client's namespace.
    InNamespace inClient(*net, net->clientNode());
    QVERIFY(inClient.entered());
    window = std::make_unique<MainForm>();
    QVERIFY(showWindow(window.get()));
    frame = window->ui->ReportFrame;
}

void TestTraceRuns::cleanupTestCase()
{
    window.reset();
    net.reset();
}

void TestTraceRuns::init()
{
    answerer = std::make_unique<ModalAnswerer>();
}

void TestTraceRuns::cleanup()
{
    if (running())
        pressStop();
    QCOMPARE(answerer->messages, QStringList());
    answerer.reset();
}

void TestTraceRuns::start(int style)
{
    frame->ui->TraceStyleComboBox->setCurrentIndex(style);
    frame->ui->TargetAddrComboBox->setEditText(net->targetAddress());
    frame->ui->RunStopButton->click();
    QVERIFY(running());
    QCOMPARE(frame->targetAddress, net->targetAddress());
}

void TestTraceRuns::verifyStaysStopped()
{
    // Whatever the engine still posts for the stopped trace must not start another.
    const int session = window->sessionId;
    QTest::qWait(1500);
    QVERIFY(!running());
    QCOMPARE(window->sessionId, session);
}

void TestTraceRuns::oneTime()
{
    const int first = nextSession();
    start(0);
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 60000);
    QCOMPARE(window->sessionId, first);
    // The report shows the routers and the target.
    QTreeWidget *tree = frame->ui->TraceReportTree;
    QTRY_VERIFY(tree->topLevelItemCount() >= 3);
    QCOMPARE(tree->topLevelItem(tree->topLevelItemCount() - 1)->text(1), net->targetAddress());
    const QString dir = grabFolder();
    QVERIFY(window->grab().save(dir + "/after-one-time-trace.png"));
    verifyStaysStopped();
}

void TestTraceRuns::oneTimeStopped()
{
    start(0);
    pressStop();
    verifyStaysStopped();
}

void TestTraceRuns::timedEndsAtItsStopTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("no time: the first trace ends the Run") << 0;
    QTest::newRow("three seconds") << 3;
}

void TestTraceRuns::timedEndsAtItsStopTime()
{
    QFETCH(int, seconds);
    answerer->minutes = 0;
    answerer->seconds = seconds;
    const int first = nextSession();
    start(1);
    QCOMPARE(answerer->timeDialogs, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 120000);
    // The trace that ended the Run ended after the stop time.
    QVERIFY(QDateTime::currentDateTime() >= frame->stopTime);
    if (seconds == 0)
        QCOMPARE(window->sessionId, first);
    else
        QVERIFY(window->sessionId >= first);
    verifyStaysStopped();
}

void TestTraceRuns::timedStopped()
{
    answerer->minutes = 10;
    const int first = nextSession();
    start(1);
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionId >= first + 1, 60000); // a repeat has begun
    pressStop();
    verifyStaysStopped();
}

void TestTraceRuns::continuousUntilStop()
{
    const int first = nextSession();
    start(2);
    QTRY_VERIFY_WITH_TIMEOUT(window->sessionId >= first + 2, 120000); // three traces
    QVERIFY(running());
    QVERIFY(window->grab().save(grabFolder() + "/during-continuous-run.png"));
    pressStop();
    verifyStaysStopped();
}

QTEST_MAIN(TestTraceRuns)
#include "tst_traceruns.moc"
