// The DNS dialog's lookups for a mail target (the mail exchangers, then the
// addresses when there are none) on name servers of different habits: that
// answer, refuse or do not implement queries for every record type (ANY),
// that refuse names they do not hold, that fail, that never answer. Only
// no answer at all ends in a failure. Each server is a real one on the
// loopback of the test's own network namespace.
#include "privatenameservicemain.h"
#include "qdnsacquisitiondialog.h"
#include "zonenameserver.h"

#include <QtTest>
#include <memory>

namespace
{

QString isolationProblem; // why the test has no private name service

// The zone "test" as the same records on every server. The system resolver
// keeps its answers for a while, so the rows of the server refusing names
// it does not hold ask names no other row asks.
std::unique_ptr<ZoneNameServer> makeServer(ZoneNameServer::AnyQueries any, bool refusesUnknownNames)
{
    auto server = std::make_unique<ZoneNameServer>("test", any);
    if (refusesUnknownNames)
        server->refuseUnknownNames();
    server->addMailExchanger("mail.test", 10, "mx10.mail.test");
    server->addMailExchanger("mail.test", 5, "mx5.mail.test");
    server->addAddress("mx10.mail.test", "127.0.30.10");
    server->addAddress("mx5.mail.test", "127.0.30.5");
    server->addAddress("aonly.test", "127.0.30.1");
    server->addText("textonly.test", "v=spf1 -all");
    server->addAddress("plain.test", "127.0.30.2");
    server->addText("spf.test", "v=spf1 -all");
    server->addSilent("silent.test");
    server->addFailing("broken.test");
    return server;
}

} // namespace

class TestDnsEmptyAnswers : public QObject
{
    Q_OBJECT

    QWidget window;

private slots:
    void initTestCase()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable(isolationProblem));
        window.resize(400, 300);
        window.show();
    }

    // What the report frame asks for a mail target: the mail exchangers,
    // and the addresses when there are none.
    void mailTarget_data()
    {
        QTest::addColumn<int>("any");
        QTest::addColumn<bool>("refusesUnknownNames");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("exchangers"); // name/preference, in order
        QTest::addColumn<QStringList>("addresses");  // asked only without exchangers
        QTest::addColumn<QString>("failure");        // empty: both lookups answered

        const QStringList none;
        const std::pair<const char *, ZoneNameServer::AnyQueries> habits[] = {
            {"answers ANY", ZoneNameServer::AnswersAny},
            {"ANY not implemented", ZoneNameServer::NotImplemented},
            {"ANY refused", ZoneNameServer::Refused},
        };
        for (const auto &[habit, any] : habits) {
            QTest::addRow("%s: exchangers", habit)
                << int(any) << false << "mail.test" << QStringList{"mx5.mail.test/5", "mx10.mail.test/10"}
                << none << QString();
            QTest::addRow("%s: address, no exchanger", habit)
                << int(any) << false << "aonly.test" << none << QStringList{"127.0.30.1"} << QString();
            QTest::addRow("%s: neither", habit)
                << int(any) << false << "textonly.test" << none << none << QString();
            QTest::addRow("%s: no such name", habit)
                << int(any) << false << "nothing.test" << none << none << QString();
        }
        // A name the server does not hold is refused, not denied: what the
        // server says of other names tells nothing of this one's records.
        QTest::addRow("refuses unknown names: address, no exchanger")
            << int(ZoneNameServer::Refused) << true << "plain.test" << none << QStringList{"127.0.30.2"}
            << QString();
        QTest::addRow("refuses unknown names: neither")
            << int(ZoneNameServer::Refused) << true << "spf.test" << none << none << QString();
        // No answer to either lookup: only the addresses' lookup tells an
        // empty answer from none.
        QTest::addRow("no answer at all")
            << int(ZoneNameServer::Refused) << false << "mail.silent.test" << none << none
            << "The DNS lookup of the addresses of \"mail.silent.test\" failed:\n"
               "The name server gave no usable answer.";
        QTest::addRow("server failure")
            << int(ZoneNameServer::AnswersAny) << false << "mail.broken.test" << none << none
            << "The DNS lookup of the mail exchangers of \"mail.broken.test\" failed:\nServer failure";
    }
    void mailTarget()
    {
        QFETCH(int, any);
        QFETCH(bool, refusesUnknownNames);
        QFETCH(QString, domain);
        QFETCH(QStringList, exchangers);
        QFETCH(QStringList, addresses);
        QFETCH(QString, failure);
        const std::unique_ptr<ZoneNameServer> server =
            makeServer(ZoneNameServer::AnyQueries(any), refusesUnknownNames);
        QVERIFY2(server->isValid(), "no name server port");

        QDnsAcquisitionDialog dialog(&window);
        const int mx = dialog.Acquire(domain, true);
        if (mx == QDnsAcquisitionDialog::Failed) {
            QCOMPARE(dialog.failureText(), failure);
            return;
        }
        QVERIFY2(mx == QDialog::Accepted, qPrintable(dialog.failureText()));
        QStringList found;
        for (const QDnsMailExchangeRecord &record : dialog.mxRecords)
            found << QStringLiteral("%1/%2").arg(record.exchange()).arg(record.preference());
        QCOMPARE(found, exchangers);
        if (!exchangers.isEmpty()) {
            QCOMPARE(QString(), failure);
            return;
        }

        const int a = dialog.Acquire(domain, false);
        if (a == QDnsAcquisitionDialog::Failed) {
            QCOMPARE(dialog.failureText(), failure);
            return;
        }
        QVERIFY2(a == QDialog::Accepted, qPrintable(dialog.failureText()));
        QCOMPARE(QString(), failure);
        found.clear();
        for (const QHostAddress &address : dialog.aRecords)
            found << address.toString();
        QCOMPARE(found, addresses);
    }
};

RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestDnsEmptyAnswers, "127.0.0.1 localhost\n", isolationProblem)
#include "tst_dnsemptyanswers.moc"
