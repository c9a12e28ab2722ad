// The HTML pieces of the synopsis: exact sentences, the in-page links and
// escaping of everything that comes from the network or the user.
#include "synopsishtml.h"

#include <QtTest>

using namespace SynopsisHtml;

// Checks the pure string functions of SynopsisHtml against exact expected text. No network, window
// or event loop is involved.
class TestSynopsisHtml : public QObject
{
    Q_OBJECT

private slots:
    void emailHead_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("one") << 1
                             << "One mail exchanger was found for the e-mail address <b>me@mail.test</b>.";
        // A count of 0 is expected to give the same singular sentence as 1.
        QTest::newRow("none") << 0
                              << "One mail exchanger was found for the e-mail address <b>me@mail.test</b>.";
        QTest::newRow("three")
            << 3
            << "Multiple mail exchangers were found for the e-mail address <b>me@mail.test</b>. "
               "All the records will be listed below, but only the mail exchanger with the "
               "highest preference (<b>mx.mail.test</b>) will be used for the analysis.";
    }
    void emailHead()
    {
        QFETCH(int, n);
        QFETCH(QString, sentence);
        // The head ends with the opening table tag and the header row. The rows and the closing
        // tag are added by the row functions and their caller.
        QCOMPARE(emailPageHead("me@mail.test", "mail.test", "mx.mail.test", n),
                 sentence + "<i><br />Mail Exchangers (DNS MX records) for <b>mail.test</b>:</i>"
                            "<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">"
                            "<tr><td><i><b>Hostname</b></i></td><td><i><b>IP Address</b></i></td>"
                            "<td><i><b>Preference<br />(lower = more specific)</b></i></td></tr>");
    }

    // The first argument is the selected row and the second is the row being built. The selected
    // row is rendered in italics; every other row links to changesynopsis with its own index in
    // both cells.
    void emailRows()
    {
        // Page 1 of three records: the second row is plain, the others link.
        QCOMPARE(emailMxRow(1, 1, "b.test", "127.0.0.2", 5),
                 QString("<tr><td><i>b.test</i></td><td><i>127.0.0.2</i></td><td><i>5</i></td></tr>"));
        QCOMPARE(emailMxRow(1, 2, "c.test", "unknown", 20),
                 QString("<tr><td><a href=\"execscript.fun?name=changesynopsis&idx=2\">c.test</a></td>"
                         "<td><a href=\"execscript.fun?name=changesynopsis&idx=2\">unknown</a></td>"
                         "<td><i>20</i></td></tr>"));
        // An A-record row shows the address in both the name and the address column.
        QCOMPARE(emailARow(0, 0, "127.0.0.9"),
                 QString("<tr><td><i>127.0.0.9</i></td><td><i>127.0.0.9</i></td>"
                         "<td><i>A-record only</i></td></tr>"));
        QCOMPARE(emailARow(0, 1, "127.0.0.9"),
                 QString("<tr><td><a href=\"execscript.fun?name=changesynopsis&idx=1\">127.0.0.9</a></td>"
                         "<td><a href=\"execscript.fun?name=changesynopsis&idx=1\">127.0.0.9</a></td>"
                         "<td><i>A-record only</i></td></tr>"));
    }

    void dnsPages_data()
    {
        QTest::addColumn<bool>("nameLookup");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<int>("j");
        QTest::addColumn<QStringList>("aliases");
        QTest::addColumn<QString>("page");
        const QString table = "<table border=\"0\" cellspacing=\"0\" cellpadding=\"3\">";
        const QString reverse = "<tr><td><b><i>Reverse DNS (PTR-record)</i></b></td><td><i>www.test</i>";
        // Page 1 of three addresses: only address 1 is plain, and the sentence still names the
        // first address as the one analysed.
        QTest::newRow("three addresses, page 1")
            << true << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"} << 1 << QStringList{}
            << "Multiple DNS address records were found for the hostname <b>h.test</b>. All the records will "
               "be "
               "listed below, but the first record (<b>127.0.0.1</b>) will be used for the analysis." +
                   table +
                   "<tr><td><b><i>Forward DNS (A-records)</i></b></td><td><i>"
                   "<a href=\"execscript.fun?name=changedns&idx=0\">127.0.0.1</a><br>127.0.0.2<br>"
                   "<a href=\"execscript.fun?name=changedns&idx=2\">127.0.0.3</a><br></i></td></tr>" +
                   reverse + "</td></tr></table>";
        // With one alias, the row is labelled Alternate Name in the singular.
        QTest::newRow("one address, one alias")
            << true << QStringList{"127.0.0.1"} << 0 << QStringList{"a.test"}
            << "One DNS address record was found for the hostname <b>h.test</b> (<b>127.0.0.1</b>)." + table +
                   "<tr><td><b><i>Forward DNS (A-records)</i></b></td><td><i>127.0.0.1<br></i></td></tr>" +
                   reverse +
                   "</td></tr><tr><td><b><i>Alternate Name</i></b></td><td><i>a.test</i></td></tr></table>";
        // With nameLookup false, the sentence and the forward row are left out and the table
        // starts at the reverse name. Two aliases give the plural label and a <br> between names.
        QTest::newRow("address, two names")
            << false << QStringList{"127.0.0.1"} << 0 << QStringList{"a.test", "b.test"}
            << table + reverse +
                   "</td></tr><tr><td><b><i>Alternate Names</i></b></td><td><i>a.test</i><br><i>b.test</i>"
                   "</td></tr></table>";
    }
    void dnsPages()
    {
        QFETCH(bool, nameLookup);
        QFETCH(QStringList, addresses);
        QFETCH(int, j);
        QFETCH(QStringList, aliases);
        QFETCH(QString, page);
        QCOMPARE(dnsPage(nameLookup, "h.test", addresses, j, "www.test", aliases), page);
    }

    void sentences()
    {
        QCOMPARE(
            routingSentence("127.0.0.1", "127.0.0.0/8", "64500"),
            QString("The IP address <b>127.0.0.1</b> is part of the network prefix <b>127.0.0.0/8</b> whose "
                    "origin autonomous system is <b>64500</b>."));
        QCOMPARE(
            registriesSentence("Example Org", "Transit Org"),
            QString("The organization name on file at the registrar for this IP is <b>Example Org</b> and "
                    "the organization associated with the originating autonomous system is <b>Transit "
                    "Org</b>."));
        QCOMPARE(
            interceptSentence("Transit Org"),
            QString("The best point of lawful intercept is within the facilities of <b>Transit Org</b>."));
    }

    // A crafted name or registry answer stays text: no tag of its own
    // reaches the page.
    void networkTextIsEscaped()
    {
        // Contains a changedns link, a script tag and a bare ampersand, each of which must come
        // out escaped.
        const QString evil = "<a href=\"execscript.fun?name=changedns&idx=9\">x</a><script>&";
        const QString escaped = evil.toHtmlEscaped();
        // Covers every builder, with the text in each argument that comes from the network or the
        // user.
        const QStringList pieces{
            emailPageHead(evil, evil, evil, 3),
            emailMxRow(0, 0, evil, evil, 1),
            emailMxRow(0, 1, evil, evil, 1),
            emailARow(0, 1, evil),
            dnsPage(true, evil, {evil, evil}, 0, evil, {evil, evil}),
            routingSentence(evil, evil, evil),
            registriesSentence(evil, evil),
            interceptSentence(evil),
        };
        for (const QString &piece : pieces) {
            // The raw text must not appear anywhere, and its escaped form must appear at least
            // once.
            QVERIFY2(!piece.contains(evil), qPrintable(piece));
            QVERIFY2(piece.contains(escaped), qPrintable(piece));
            QVERIFY(!piece.contains("idx=9\">"));
            QVERIFY(!piece.contains("<script>"));
        }
    }
};

// No QApplication is created, because the functions under test only build strings.
QTEST_APPLESS_MAIN(TestSynopsisHtml)
#include "tst_synopsishtml.moc"
