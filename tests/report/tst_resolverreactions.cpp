// The report frame taking the shared resolver's late answers into its
// report tree: AS numbers and network names from a loopback registry peer,
// host names from a private hosts file. Answers count network crossings for
// the synopsis only for this window's hops, and a burst of answers is
// applied in one pass.
#include "asnresolver.h"
#include "privatenameservicemain.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreebuilder.h"
#include "reporttreevocabulary.h"
#include "resolveranswerqueue.h"
#include "synopsisbyemail.h"
#include "synopsisgenerator.h"
#include "testsettings.h"
#include "velt.h"
#include "whois.h"
#include "whoispeer.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <sstream>

namespace
{

QString isolationProblem;

// The registry's numbers: every address is on file; the network of
// 80.239.160.82 is written as "null".
int asnOf(const std::string &ip)
{
    return 64500 + int(std::hash<std::string>{}(ip) % 400);
}

std::string netOf(const std::string &ip)
{
    return ip == "80.239.160.82" ? std::string("null") : "NET-" + ip;
}

// A RIPE NCC RIS bulk reply for the addresses of the request.
std::string risReply(const std::string &request)
{
    std::ostringstream out;
    out << "% This is RIPE NCC's Routing Information Service\n\n";
    std::istringstream lines(request);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])))
            continue;
        out << "route:        " << line << "/32\norigin:       AS" << asnOf(line)
            << "\ndescr:        " << netOf(line) << " Test Network, NL\nsource:       RISWHOIS\n\n";
    }
    return out.str();
}

void ignore(_velt_session_params *, int, void *) {}

// Cache hits the registry peer cannot give (AS 0 with a name, odd names).
class TableResolver : public ReportResolver
{
public:
    QHash<QString, QPair<int, QString>> answers;
    bool GetAsnNetwork(int, const QString &ip, _velt_session_params *, int &asn, QString &network,
                       bool) override
    {
        if (!answers.contains(ip))
            return false;
        asn = answers[ip].first;
        network = answers[ip].second;
        return true;
    }
    bool GetHost(const QString &, QString &) override { return false; }
};

QString hopAddress(int hop)
{
    return QStringLiteral("45.33.%1.%2").arg(hop / 200).arg(hop % 200 + 1);
}

} // namespace

class TestResolverReactions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        settings = std::make_unique<TestSettings>();
        VeltInitializeCallbacks(ignore, ignore);
        peer = std::make_unique<WhoisPeer>();
        peer->setMatcher([](const std::string &request) { return WhoisPeer::Reply{risReply(request)}; });
        for (WhoisServer server : {nedrik_server, ripe_ris_server, cymru_server})
            w_set_endpoint(server, "127.0.0.1", peer->port());
    }

    void cleanupTestCase()
    {
        peer.reset();
        w_reset_endpoints();
    }

    void init()
    {
        lookupSession = std::make_unique<_velt_session_params>();
        resolver = std::make_unique<ASNResolver>(nullptr, RisSource);
        top = std::make_unique<QWidget>();
        frame = new ReportTabsFrame(top.get());
        generator = std::make_unique<SynopsisGenerator>(nullptr);
        ReportTabsFrame::LookupSources sources{resolver.get(), 7, lookupSession.get(), generator.get()};
        frame->SetOwnLookupSources(sources);
        connect(resolver.get(), &ASNResolver::ipresolved, frame, &ReportTabsFrame::IPResolved);
        connect(resolver.get(), &ASNResolver::nameaquired, frame, &ReportTabsFrame::NameAcquired);
        model = std::make_unique<RVTRepModel>(nullptr, lookupSession.get());
        model->sessionId = 7;
        model->setResolver(resolver.get());
        tree = frame->ui->TraceReportTree;
    }

    void cleanup()
    {
        top.reset();
        model.reset();
        generator.reset();
        resolver.reset();
        lookupSession.reset();
    }

    void answersFillTheCells()
    {
        addRealisticTrace(*model);
        // A routing loop: one address answering for two hops.
        model->AddInfoItem(3, "62.115.137.59", true, 15.0, 0);
        ReportTreeBuilder::GenerateDisplayTree(model.get(), tree, frame->delegate, true);
        const QModelIndex target = tree->model()->index(8, AddressColumn);
        QCOMPARE(target.data().toString(), QString("93.184.216.34"));
        QVERIFY(tree->model()->index(8, AsnColumn).data().toString().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(tree->model()->index(8, HostnameColumn).data().toString() ==
                                         "www.example.com" &&
                                     !tree->model()->index(8, AsnColumn).data().toString().isEmpty(),
                                 30000);
        auto cell = [&](int row, int column, const QModelIndex &parent = {}) {
            return tree->model()->index(row, column, parent).data().toString();
        };
        auto asnText = [](const char *ip) { return QString::number(asnOf(ip)); };
        QCOMPARE(cell(8, AsnColumn), asnText("93.184.216.34"));
        QCOMPARE(cell(8, NetworkColumn), QString("NET-93.184.216.34"));
        // The home router is special-use: never asked, never filled.
        QCOMPARE(cell(0, AddressColumn), QString("192.168.1.1"));
        QCOMPARE(cell(0, AsnColumn), QString());
        QTRY_COMPARE_WITH_TIMEOUT(cell(0, HostnameColumn), QString("router.home.test"), 30000);
        // Both hops of the loop, and the child rows of the load-balanced hop.
        QCOMPARE(cell(2, AddressColumn), QString("62.115.137.59"));
        QTRY_COMPARE_WITH_TIMEOUT(cell(2, AsnColumn), asnText("62.115.137.59"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(5, AsnColumn), asnText("62.115.137.59"), 30000);
        const QModelIndex balanced = tree->model()->index(4, 0);
        QCOMPARE(tree->model()->rowCount(balanced), 2);
        for (int c = 0; c < 2; ++c) {
            const QString ip = cell(c, AddressColumn, balanced);
            QTRY_COMPARE_WITH_TIMEOUT(cell(c, NetworkColumn, balanced), "NET-" + ip, 30000);
            QCOMPARE(cell(c, AsnColumn, balanced), asnText(ip.toLatin1().constData()));
        }
        // "null" from the registry: an empty cell, counted as the AS.
        QTRY_COMPARE_WITH_TIMEOUT(cell(6, AsnColumn), asnText("80.239.160.82"), 30000);
        QCOMPARE(cell(6, NetworkColumn), QString());
        QVERIFY(frame->networkList.contains("AS" + asnText("80.239.160.82")));
        // An address without a name on file reads as itself.
        QTRY_COMPARE_WITH_TIMEOUT(cell(6, HostnameColumn), QString("80.239.160.82"), 30000);
    }

    // Another window's question is announced to every window; only the
    // window whose report holds the address counts it.
    void answersForOtherWindowsAreNotCounted()
    {
        model->firstTtl = 1;
        model->targetAddress = "62.115.42.118";
        addProbes(*model, {{1, "62.115.42.118", 5.0, 0}});
        ReportTreeBuilder::GenerateDisplayTree(model.get(), tree, frame->delegate, true);
        QTRY_COMPARE_WITH_TIMEOUT(frame->synopsisNetCount, 1, 30000);

        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        int asn = 0;
        QString network;
        QVERIFY(!resolver->GetAsnNetwork(9, "203.0.113.77", lookupSession.get(), asn, network, false));
        QTRY_VERIFY_WITH_TIMEOUT(resolved.contains(QVariantList{QString("203.0.113.77")}), 30000);
        frame->FlushResolverAnswers();
        QCOMPARE(frame->synopsisNetCount, 1);
        QCOMPARE(frame->networkList, QStringList({"NET-62.115.42.118"}));
    }

    // A 30-hop report whose answers are announced at once: the cells are
    // written on the next turn of the event loop, and the synopsis page is
    // rebuilt once for all of them.
    void aBurstOfAnswersIsAppliedOnce()
    {
        model->firstTtl = 1;
        model->targetAddress = hopAddress(30);
        for (int hop = 1; hop <= 30; ++hop)
            model->AddInfoItem(hop, hopAddress(hop), true, hop * 1.5, 0);
        QSignalSpy resolved(resolver.get(), &ASNResolver::ipresolved);
        QSignalSpy named(resolver.get(), &ASNResolver::nameaquired);
        ReportTreeBuilder::GenerateDisplayTree(model.get(), tree, frame->delegate, true);
        QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 30, 30000);
        // Host names come on their own threads: all in before the burst,
        // so that a late one cannot pass for a second change of it.
        QTRY_COMPARE_WITH_TIMEOUT(named.size(), 30, 30000);
        frame->FlushResolverAnswers();

        generator->records.push_back(std::make_unique<SynopsisByEmail>());
        generator->records.back()->routing << "Routing.";
        generator->records.back()->registries << "Registries.";
        generator->records.back()->intercept << "Intercept.";
        QSignalSpy pageChanges(frame->ui->SynopsisTextBrowser, &QTextEdit::textChanged);
        frame->RecomposeSynopsisPage(0);
        const int oneRebuild = pageChanges.size();
        QVERIFY(oneRebuild > 0);
        pageChanges.clear();

        for (int row = 0; row < 30; ++row)
            tree->topLevelItem(row)->setText(AsnColumn, QString());
        frame->ClearReport();
        QSignalSpy modelChanges(tree->model(), &QAbstractItemModel::dataChanged);
        for (int hop = 1; hop <= 30; ++hop) {
            frame->IPResolved(hopAddress(hop));
            frame->IncSynHopCount(hopAddress(hop));
        }
        QVERIFY(tree->topLevelItem(29)->text(AsnColumn).isEmpty()); // not yet: next turn
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItem(29)->text(AsnColumn),
                                  QString::number(asnOf(hopAddress(30).toStdString())), 10000);
        QCOMPARE(frame->synopsisNetCount, 30);
        QCOMPARE(pageChanges.size(), oneRebuild);
        // The report tree and both charts hear of one change for all rows.
        QCOMPARE(modelChanges.size(), 1);
        QCOMPARE(modelChanges.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(modelChanges.at(0).at(1).toModelIndex().row(), 29);
        QVERIFY(frame->ui->SynopsisTextBrowser->toPlainText().contains("30 hops away"));
    }

    void cacheHitRules_data()
    {
        QTest::addColumn<int>("asn");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("asnCell");
        QTest::addColumn<QString>("networkCell");
        QTest::addColumn<QString>("counted");
        QTest::newRow("number and name") << 64501 << "EXAMPLE-NET"
                                         << "64501"
                                         << "EXAMPLE-NET"
                                         << "EXAMPLE-NET";
        QTest::newRow("NULL in small letters") << 64502 << "null"
                                               << "64502"
                                               << ""
                                               << "AS64502";
        QTest::newRow("NULL with blanks stays") << 64503 << " NULL "
                                                << "64503"
                                                << " NULL "
                                                << " NULL ";
        QTest::newRow("AS 0 keeps the old number") << 0 << "LATE-NET"
                                                   << "64999"
                                                   << "LATE-NET"
                                                   << "LATE-NET";
        QTest::newRow("AS 0 without a name") << 0 << ""
                                             << "64999"
                                             << ""
                                             << "AS0";
    }

    // One answer fills both hops of an address and their child rows.
    void cacheHitRules()
    {
        QFETCH(int, asn);
        QFETCH(QString, network);
        QFETCH(QString, asnCell);
        QFETCH(QString, networkCell);
        QFETCH(QString, counted);
        TableResolver table;
        table.answers.insert("62.115.42.118", {asn, network});
        frame->SetOwnLookupSources({&table, 7, lookupSession.get(), generator.get()});
        model->firstTtl = 1;
        model->targetAddress = "93.184.216.34";
        addProbes(*model, {{1, "62.115.42.120", 6.0, 0},
                           {1, "62.115.42.118", 5.0, 0},
                           {2, "62.115.42.118", 7.0, 0},
                           {3, "93.184.216.34", 9.0, 0}});
        model->setResolver(nullptr);
        ReportTreeBuilder::GenerateDisplayTree(model.get(), tree, frame->delegate, true);
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            (*it)->setText(AsnColumn, "64999");
        frame->IPResolved("62.115.42.118");
        frame->FlushResolverAnswers();

        QStringList filled;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(AddressColumn) == "62.115.42.118")
                filled << (*it)->text(AsnColumn) + "|" + (*it)->text(NetworkColumn);
        QCOMPARE(filled.size(), 3); // hop 1 with its child row, hop 2
        for (const QString &cells : filled)
            QCOMPARE(cells, asnCell + "|" + networkCell);
        QCOMPARE(tree->topLevelItem(0)->child(1)->text(NetworkColumn), QString()); // the other address
        QCOMPARE(frame->synopsisNetCount, 1);
        QCOMPARE(frame->networkList, QStringList({counted}));
    }

    void queueHandsOverOncePerTurn()
    {
        ResolverAnswerQueue queue;
        QList<QPair<QStringList, QStringList>> handed;
        queue.setHandler([&](const QStringList &asn, const QStringList &host) {
            handed.append({asn, host});
        });
        queue.addAsn("a");
        queue.addHost("h");
        queue.addAsn("b");
        queue.addAsn("a");
        QVERIFY(handed.isEmpty());
        QTRY_COMPARE(handed.size(), 1);
        QCOMPARE(handed[0].first, QStringList({"a", "b", "a"}));
        QCOMPARE(handed[0].second, QStringList({"h"}));
        queue.addHost("x");
        queue.flush();
        QCOMPARE(handed.size(), 2);
        QTest::qWait(20); // the timer of the flushed batch does not hand over again
        QCOMPARE(handed.size(), 2);
    }

private:
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<WhoisPeer> peer;
    std::unique_ptr<_velt_session_params> lookupSession;
    std::unique_ptr<ASNResolver> resolver;
    std::unique_ptr<QWidget> top;
    std::unique_ptr<SynopsisGenerator> generator;
    std::unique_ptr<RVTRepModel> model;
    ReportTabsFrame *frame = nullptr;
    QTreeWidget *tree = nullptr;
};

// Names of the report's addresses, and nothing else.
const QByteArray hostsText = "127.0.0.1 localhost\n"
                             "192.168.1.1 router.home.test\n"
                             "93.184.216.34 www.example.com\n";

RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestResolverReactions, hostsText, isolationProblem)

#include "tst_resolverreactions.moc"
