// What the report frame records when a window's traces end, through a real
// namespace path: the statistics trees and chart titles, the synopsis
// counts with the routing sentence on the finished synopsis page, and the
// route (whose private test addresses never reach the map). The whole
// process runs inside the path's client namespace with a private hosts
// file and a loopback registry peer, so nothing leaves the machine.
#include "fixtures.h"
#include "grabfolder.h"
#include "innamespace.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "netnsnetwork.h"
#include "privatenameservice.h"
#include "qmaprouter.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreevocabulary.h"
#include "synopsisgenerator.h"
#include "testsettings.h"
#include "ui_mainform.h"
#include "whois.h"
#include "whoispeer.h"

#include <QApplication>
#include <QtTest>

namespace
{

constexpr int Routers = 3;
constexpr int NetId = 74;

QString skipReason;
NetnsNetwork *net = nullptr;

// Router k answers from 10.<net>.<k>.2, the target from 10.<net>.<R+1>.2.
QByteArray hostsText()
{
    QByteArray text = "127.0.0.1 localhost\n";
    for (int hop = 1; hop <= Routers + 1; ++hop)
        text += QStringLiteral("10.%1.%2.2 hop-%2.path.test\n").arg(NetId).arg(hop).toLatin1();
    return text;
}

// Takes the whole process, before any thread, into the client's namespace.
void setUpPath()
{
    skipReason = NetnsNetwork::unavailableReason();
    if (!skipReason.isEmpty() || !enterPrivateNameService(hostsText(), &skipReason))
        return;
    net = new NetnsNetwork(Routers, NetId);
    if (!net->isUp()) {
        skipReason = net->error();
        return;
    }
    InNamespace client(*net, net->clientNode());
    if (client.entered())
        client.stay();
    else
        skipReason = QStringLiteral("cannot enter the client namespace");
}

} // namespace

class TestWindowGlue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!skipReason.isEmpty())
            QSKIP(qPrintable(skipReason));
        settings = std::make_unique<TestSettings>();
        QSettings s;
        s.setValue("General/chkupddisable", 1);
        s.setValue("geo/enabled", 0);
        peer = std::make_unique<WhoisPeer>();
        peer->answerAll(readFixture("whois/ris-bulk-7.txt"));
        peer->serveEveryRegistry();
        window = std::make_unique<MainForm>();
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        frame = window->ui->ReportFrame;
        frame->WatchSynopsis(window->synopsis);
        answerer = std::make_unique<ModalAnswerer>();
    }

    void cleanupTestCase()
    {
        window.reset();
        peer.reset();
        w_reset_endpoints();
    }

    void oneTimeTraceRecordsItsStatistics()
    {
        start(0);
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 60000);
        QCOMPARE(answerer->messages, QStringList());
        const QTreeWidget *report = frame->ui->TraceReportTree;
        QCOMPARE(report->topLevelItemCount(), Routers + 1);
        QVERIFY(!frame->isTraceBlocked());

        const QTreeWidget *vital = frame->ui->SessionStatTreeWidget;
        QCOMPARE(vital->topLevelItemCount(), 1);
        QCOMPARE(vital->topLevelItem(0)->text(3), QString::number(Routers + 1));
        QVERIFY(vital->topLevelItem(0)->text(1).startsWith(net->targetAddress()));
        QVERIFY(!vital->topLevelItem(0)->text(4).isEmpty()); // the target answered
        QVERIFY(vital->topLevelItem(0)->text(0).startsWith(net->clientAddress()));
        QVERIFY(frame->chartTitleLine1.contains(net->targetAddress()));
        QVERIFY(frame->chartTitleLine2.startsWith("Began: "));
        QCOMPARE(frame->ui->StatTreeWidget->topLevelItemCount(), 1);

        // Every hop is a private test address: counted as "N/A", never on
        // the map.
        QCOMPARE(frame->synopsisHopCount, Routers + 1);
        QCOMPARE(frame->synopsisNetCount, Routers + 1);
        QCOMPARE(frame->networkList, QStringList({"N/A"}));
        QVERIFY(!frame->ui->MapFrame->isRouteLocated());

        // The synopsis of the target, once finished, carries the routing
        // sentence of this report.
        const QString sentence =
            QStringLiteral("The target is %1 hops away and packets must cross 1 networks").arg(Routers + 1);
        QTRY_VERIFY_WITH_TIMEOUT(frame->ui->SynopsisTextBrowser->isVisibleTo(frame->ui->SynopsisTab), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(frame->ui->SynopsisTextBrowser->toPlainText().contains(sentence), 60000);
        QVERIFY(frame->PrepareSynopsisForExport().contains("ROUTING"));
        frame->ui->ReportTabs->setCurrentIndex(1);
        QVERIFY(window->grab().save(grabFolder() + "/window-synopsis.png"));
    }

    void continuousRunKeepsOneSessionRow()
    {
        const int first = window->sessionId + 1;
        start(2);
        QTRY_VERIFY_WITH_TIMEOUT(window->sessionId >= first + 2, 120000); // a third trace has begun
        frame->ui->RunStopButton->click();
        QVERIFY(!running());
        QCOMPARE(answerer->messages, QStringList());
        const QTreeWidget *vital = frame->ui->SessionStatTreeWidget;
        const QTreeWidget *runs = frame->ui->StatTreeWidget;
        QVERIFY(vital->topLevelItemCount() >= 2);
        QCOMPARE(runs->topLevelItemCount(), 2); // the one-time Run and this one
        // Newest first: this Run's row, its start that of its first trace.
        const QTreeWidgetItem *row = runs->topLevelItem(0);
        const QTreeWidgetItem *oldest = vital->topLevelItem(vital->topLevelItemCount() - 1);
        QCOMPARE(row->text(5), oldest->text(5));
        QCOMPARE(row->text(6), vital->topLevelItem(0)->text(6));
        QCOMPARE(row->text(3), QString::number(Routers + 1));
        frame->ui->ReportTabs->setCurrentIndex(5);
        QVERIFY(window->grab().save(grabFolder() + "/window-stats.png"));
    }

private:
    bool running() const { return frame->isRunning(); }

    void start(int style)
    {
        frame->ui->TraceStyleComboBox->setCurrentIndex(style);
        frame->ui->TargetAddrComboBox->setEditText(net->targetAddress());
        frame->ui->RunStopButton->click();
        QVERIFY(running());
    }

    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<WhoisPeer> peer;
    std::unique_ptr<MainForm> window;
    std::unique_ptr<ModalAnswerer> answerer;
    ReportTabsFrame *frame = nullptr;
};

int main(int argc, char **argv)
{
    setUpPath();
    int status;
    {
        QApplication app(argc, argv);
        TestWindowGlue test;
        status = QTest::qExec(&test, argc, argv);
    }
    delete net;
    return status;
}

#include "tst_windowglue.moc"
