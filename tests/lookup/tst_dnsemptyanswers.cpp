// The DNS dialog tells an empty answer (the name has no records of the
// type) from no answer at all, on name servers that answer queries for
// every record type (ANY), that do not implement them, and that refuse
// them. Each server is a real one on the loopback of the test's own
// network namespace.
#include "privatenameservicemain.h"
#include "qdnsacquisitiondialog.h"
#include "zonenameserver.h"

#include <QtTest>
#include <memory>

namespace
{

QString isolationProblem; // why the test has no private name service

// The zone "test" as the same records on every server.
std::unique_ptr<ZoneNameServer> makeServer(ZoneNameServer::AnyQueries any)
{
    auto server = std::make_unique<ZoneNameServer>("test", any);
    server->addMailExchanger("mail.test", 10, "mx10.mail.test");
    server->addMailExchanger("mail.test", 5, "mx5.mail.test");
    server->addAddress("mx10.mail.test", "127.0.30.10");
    server->addAddress("mx5.mail.test", "127.0.30.5");
    server->addAddress("aonly.test", "127.0.30.1");
    server->addText("textonly.test", "v=spf1 -all");
    server->addSilent("silent.test");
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
                << int(any) << "mail.test" << QStringList{"mx5.mail.test/5", "mx10.mail.test/10"} << none
                << QString();
            QTest::addRow("%s: address, no exchanger", habit)
                << int(any) << "aonly.test" << none << QStringList{"127.0.30.1"} << QString();
            QTest::addRow("%s: neither", habit) << int(any) << "textonly.test" << none << none << QString();
            QTest::addRow("%s: no such name", habit)
                << int(any) << "nothing.test" << none << none << QString();
        }
        // The server refuses ANY itself but never answers for the name: a
        // refusal says nothing of the name's records.
        QTest::addRow("no answer at all")
            << int(ZoneNameServer::Refused) << "mail.silent.test" << none << none
            << "The DNS lookup of the mail exchangers of \"mail.silent.test\" failed:\n"
               "The name server gave no usable answer.";
    }
    void mailTarget()
    {
        QFETCH(int, any);
        QFETCH(QString, domain);
        QFETCH(QStringList, exchangers);
        QFETCH(QStringList, addresses);
        QFETCH(QString, failure);
        const std::unique_ptr<ZoneNameServer> server = makeServer(ZoneNameServer::AnyQueries(any));
        QVERIFY2(server->isValid(), "no name server port");

        QDnsAcquisitionDialog dialog(&window);
        const int mx = dialog.Acquire(domain, true);
        if (!failure.isEmpty()) {
            QCOMPARE(mx, int(QDnsAcquisitionDialog::Failed));
            QCOMPARE(dialog.failureText(), failure);
            return;
        }
        QVERIFY2(mx == QDialog::Accepted, qPrintable(dialog.failureText()));
        QStringList found;
        for (const QDnsMailExchangeRecord &record : dialog.mxRecords)
            found << QStringLiteral("%1/%2").arg(record.exchange()).arg(record.preference());
        QCOMPARE(found, exchangers);
        if (!exchangers.isEmpty())
            return;

        QVERIFY2(dialog.Acquire(domain, false) == QDialog::Accepted, qPrintable(dialog.failureText()));
        found.clear();
        for (const QHostAddress &address : dialog.aRecords)
            found << address.toString();
        QCOMPARE(found, addresses);
    }
};

RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestDnsEmptyAnswers, "127.0.0.1 localhost\n", isolationProblem)
#include "tst_dnsemptyanswers.moc"
