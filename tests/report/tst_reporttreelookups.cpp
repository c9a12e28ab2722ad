// The report model and tree with the real shared resolver: special-use
// addresses go into its AS cache without a lookup, host names answered later
// show at the next rebuild. Reverse lookups are answered from a private hosts
// file; no query leaves the machine.
#include "asnresolver.h"
#include "privatenameservicemain.h"
#include "reportfixtures.h"
#include "reporttreebuilder.h"
#include "reporttreefixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

namespace
{
QString isolationProblem;
}

class TestReportTreeLookups : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
    }

    void specialAddressesCachedWithoutLookup()
    {
        ASNResolver resolver(nullptr, RisSource);
        RVTRepModel model;
        model.setResolver(&resolver);
        model.AddInfoItem(1, "192.168.1.1", true, 0.8, 0);
        model.AddInfoItem(2, "100.64.0.1", true, 8.0, 0);
        int asn = -1;
        QString network = "x";
        QVERIFY(resolver.GetAsnNetwork(0, "192.168.1.1", nullptr, asn, network, false));
        QCOMPARE(asn, 0);
        QVERIFY(network.isEmpty());
        QVERIFY(resolver.GetAsnNetwork(0, "100.64.0.1", nullptr, asn, network, false));
        QVERIFY(model.hop(0)->currentIP->special);
    }

    void hostNamesArriveAndShowAtRebuild()
    {
        ASNResolver resolver(nullptr, RisSource);
        QSignalSpy acquired(&resolver, &ASNResolver::nameaquired);
        RVTRepModel model;
        model.setResolver(&resolver);
        addRealisticTrace(model);
        QTreeWidget tree;
        ReportTreeDelegate delegate;
        setUpReportTree(tree, delegate);
        ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
        const QModelIndex target = tree.model()->index(7, HostnameColumn);
        QCOMPARE(tree.model()->index(7, AddressColumn).data().toString(), QString("93.184.216.34"));
        QVERIFY(target.data().toString().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(acquired.size() >= 8, 30000);
        ReportTreeBuilder::GenerateDisplayTree(&model, &tree, &delegate, true);
        QCOMPARE(tree.model()->index(7, HostnameColumn).data().toString(), QString("www.example.com"));
        QCOMPARE(tree.model()->index(0, HostnameColumn).data().toString(), QString("router.home.test"));
        // No name on file: the address stands for its name.
        QCOMPARE(tree.model()->index(5, HostnameColumn).data().toString(), QString("80.239.160.82"));
    }
};

// Names of the report's addresses, and nothing else.
const QByteArray hostsText = "127.0.0.1 localhost\n"
                             "192.168.1.1 router.home.test\n"
                             "93.184.216.34 www.example.com\n";

RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestReportTreeLookups, hostsText, isolationProblem)

#include "tst_reporttreelookups.moc"
