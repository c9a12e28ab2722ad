// The DNS dialog against a real DNS server (dnsmasq) in the test's own
// network namespace.
#include "dnspeer.h"
#include "grabfolder.h"
#include "privatenameservice.h"
#include "qdnsacquisitiondialog.h"

#include <QApplication>
#include <QDir>
#include <QHostInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

namespace
{

QString isolationProblem; // why the test has no private name service

// Runs action once the dialog is on screen (it is window-modal: the test
// can only reach it from inside its exec()).
void whenShown(QDnsAcquisitionDialog *dialog, std::function<void()> action)
{
    auto *timer = new QTimer(dialog);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, dialog, [timer, dialog, action] {
        if (!dialog->isVisible())
            return;
        timer->stop();
        action();
    });
    timer->start();
}

QStringList mxNames(const QList<QDnsMailExchangeRecord> &records)
{
    QStringList names;
    for (const QDnsMailExchangeRecord &record : records)
        names << QStringLiteral("%1/%2").arg(record.exchange()).arg(record.preference());
    return names;
}

} // namespace

class TestQDnsAcquisitionDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<DnsPeer> dns;
    QWidget window;

private slots:
    void initTestCase()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable(isolationProblem));
        dns = std::make_unique<DnsPeer>(QStringList{
            QStringLiteral("--mx-host=mail.test,mx10.mail.test,10"),
            QStringLiteral("--mx-host=mail.test,mxa.mail.test,5"),
            QStringLiteral("--mx-host=mail.test,mxb.mail.test,5"),
            QStringLiteral("--host-record=mx10.mail.test,127.0.20.10"),
            QStringLiteral("--host-record=mxa.mail.test,127.0.20.11"),
            QStringLiteral("--host-record=mxb.mail.test,127.0.20.12"),
            // A domain without a mail exchanger, with two addresses and an alias.
            QStringLiteral("--host-record=plain.test,127.0.20.1"),
            QStringLiteral("--host-record=plain.test,127.0.20.2"),
            QStringLiteral("--cname=alias.plain.test,plain.test"),
            // The server is authoritative for test: names without the asked
            // type get an empty answer, unknown names "no such name".
            QStringLiteral("--local=/test/"),
            QStringLiteral("--address=/nx.test/"),
            // An upstream that never answers: the client times out.
            QStringLiteral("--server=/silent.test/127.0.0.1#9"),
        });
        QString error;
        QVERIFY2(dns->start(&error), qPrintable(error));
        window.resize(400, 300);
        window.show();
    }

    void mailExchangers()
    {
        QDnsAcquisitionDialog dialog(&window);
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("DNS query"));
        QCOMPARE(dialog.Acquire(QStringLiteral("mail.test"), true), int(QDialog::Accepted));
        // By preference; the two of preference 5 come in either order.
        const QStringList names = mxNames(dialog.mxRecords);
        QCOMPARE(names.size(), 3);
        QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2),
                 (QSet<QString>{QStringLiteral("mxa.mail.test/5"), QStringLiteral("mxb.mail.test/5")}));
        QCOMPARE(names.at(2), QStringLiteral("mx10.mail.test/10"));
        QVERIFY(dialog.aRecords.isEmpty());
    }

    // No mail exchanger: an empty answer (accepted), then the A records.
    void noMailExchangerThenAddresses_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("addresses") << "plain.test" << QStringList{"127.0.20.1", "127.0.20.2"};
        QTest::newRow("alias") << "alias.plain.test" << QStringList{"127.0.20.1", "127.0.20.2"};
        QTest::newRow("no such name") << "nothing.nx.test" << QStringList{};
    }
    void noMailExchangerThenAddresses()
    {
        QFETCH(QString, domain);
        QFETCH(QStringList, addresses);
        QDnsAcquisitionDialog dialog(&window);
        QVERIFY2(dialog.Acquire(domain, true) == QDialog::Accepted, qPrintable(dialog.failureText()));
        QVERIFY(dialog.mxRecords.isEmpty());
        QString label;
        whenShown(&dialog, [&] { label = dialog.findChild<QLabel *>(QStringLiteral("label"))->text(); });
        QCOMPARE(dialog.Acquire(domain, false), int(QDialog::Accepted));
        QStringList found;
        for (const QHostAddress &address : dialog.aRecords)
            found << address.toString();
        found.sort();
        QCOMPARE(found, addresses);
        if (!label.isEmpty())
            QCOMPARE(label, QStringLiteral("Performing DNS A records lookup..."));
    }

    // A failure is not "no records": the caller must be able to say so. (A
    // time-out of the MX lookup looks like an empty answer in Qt 6.4; the A
    // lookup that follows it tells.)
    void failures_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("mx");
        QTest::newRow("refused MX") << "outside.example" << true;
        QTest::newRow("refused A") << "outside.example" << false;
        QTest::newRow("time-out A") << "mail.silent.test" << false;
    }
    void failures()
    {
        QFETCH(QString, domain);
        QFETCH(bool, mx);
        QDnsAcquisitionDialog dialog(&window);
        QCOMPARE(dialog.Acquire(domain, mx), int(QDnsAcquisitionDialog::Failed));
        QVERIFY(dialog.mxRecords.isEmpty());
        QVERIFY(dialog.aRecords.isEmpty());
        QVERIFY2(dialog.failureText().contains(domain), qPrintable(dialog.failureText()));
    }

    void cancel_data()
    {
        QTest::addColumn<bool>("mx");
        QTest::addColumn<QString>("label");
        QTest::newRow("MX") << true << "Performing DNS MX records lookup...";
        QTest::newRow("A") << false << "Performing DNS A records lookup...";
    }
    void cancel()
    {
        QFETCH(bool, mx);
        QFETCH(QString, label);
        QDnsAcquisitionDialog dialog(&window);
        QString shown;
        whenShown(&dialog, [&] {
            shown = dialog.findChild<QLabel *>(QStringLiteral("label"))->text();
            const QString dir = grabFolder();
            dialog.grab().save(dir + QStringLiteral("/qdnsacquisitiondialog.png"));
            dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        });
        const QString domain = QStringLiteral("mail.silent.test");
        QCOMPARE(dialog.Acquire(domain, mx), int(QDialog::Rejected));
        QCOMPARE(shown, label);
        QVERIFY(dialog.mxRecords.isEmpty());
        const QString failure = dialog.failureText();
        // The abandoned lookup ending later changes nothing. A lookup of the
        // same name asked now ends after it.
        bool ended = false;
        QDnsLookup later(QDnsLookup::MX, domain);
        if (mx) {
            connect(&later, &QDnsLookup::finished, this, [&ended] { ended = true; });
            later.lookup();
        } else {
            QHostInfo::lookupHost(domain, this, [&ended](const QHostInfo &) { ended = true; });
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended, 60000);
        QCoreApplication::processEvents();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.aRecords.isEmpty());
        QCOMPARE(dialog.failureText(), failure);
    }

    // The answer is in before the dialog is shown: exec() ends at once with it.
    void answerBeforeShown()
    {
        QDnsAcquisitionDialog dialog(&window);
        dialog.Start(QStringLiteral("mail.test"), true);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.mxRecords.size(), 3, 30000);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.mxRecords.size(), 3);
    }

    // Another lookup on the same dialog replaces the first, whose answer is dropped.
    void secondLookupReplacesFirst()
    {
        QDnsAcquisitionDialog dialog(&window);
        dialog.Start(QStringLiteral("mail.silent.test"), true);
        QCOMPARE(dialog.Acquire(QStringLiteral("mail.test"), true), int(QDialog::Accepted));
        QCOMPARE(dialog.mxRecords.size(), 3);
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: namespaces apply to the whole process.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    QApplication app(argc, argv);
    TestQDnsAcquisitionDialog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_qdnsacquisitiondialog.moc"
