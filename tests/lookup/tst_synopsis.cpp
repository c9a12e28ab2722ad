// The target synopsis end to end: host names and addresses resolved by a
// real DNS server (dnsmasq) in the test's own network namespace, routing and
// organisation names from loopback whois peers, through the generator and
// its thread.
#include "dnspeer.h"
#include "grabfolder.h"
#include "privatenameservice.h"
#include "synopsisgenerator.h"
#include "synopsisthread.h"
#include "velt.h"
#include "whois.h"
#include "whoispeer.h"

#include <QApplication>
#include <QDir>
#include <QDnsLookup>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>
#include <atomic>
#include <memory>

namespace
{

// Stays empty when main enters the private name service; any text put here makes initTestCase skip
// the whole test case with that text as the reason, and main writes "unknown" when the call fails
// without giving one.
QString isolationProblem; // why the test has no private name service

// The Nedrik peer holds its reply for 127.0.30.2 while this is set.
std::atomic<bool> holdSecond{false};

// Both the Nedrik and the ARIN peer return this text as the organisation of 127.0.35.1. It
// imitates an in-page changedns link and an image tag, so hostileWhoisReplyIsEscaped can check
// that it reaches the pages only as escaped text.
const char hostileOrg[] = "<a href=\"execscript.fun?name=changedns&idx=7\">Evil</a><img src=x>";

// The address a request is about: the whole request is one line.
std::string addressOf(const std::string &request)
{
    // Keeps the part before the first CR or LF. If there is none, find_first_of gives npos and
    // substr keeps the whole string.
    std::string line = request.substr(0, request.find_first_of("\r\n"));
    const size_t blank = line.rfind(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

WhoisPeer::Reply nedrikReply(const std::string &request)
{
    const std::string address = addressOf(request);
    if (address == "127.0.34.1")
        return {"", WhoisPeer::CloseAtOnce};
    if (address == "127.0.30.2" && holdSecond.load())
        return {"", WhoisPeer::StaySilent};
    // The tests expect this organisation as the second organisation in the registries sentence and
    // as the one named in the intercept sentence.
    const std::string org = address == "127.0.35.1" ? std::string(hostileOrg) : "Transit of " + address;
    return {"origin-as: AS64500\nprefix: " + address + "/32\norg-name: " + org + "\nnet-name: NET\n"};
}

// Matcher of the RIS peer, which is only asked when nedrikSource is false (risSource). risSource
// expects AS 64511 in the routing sentence and the descr text in the intercept sentence.
WhoisPeer::Reply risReply(const std::string &request)
{
    const std::string address = addressOf(request);
    return {"route:        " + address + "/32\norigin:       AS64511\ndescr:        RIS view of " + address +
            "\n"};
}

WhoisPeer::Reply arinReply(const std::string &request)
{
    const std::string address = addressOf(request);
    if (address == "127.0.34.1")
        return {"", WhoisPeer::CloseAtOnce};
    const std::string org = address == "127.0.35.1" ? std::string(hostileOrg) : "Holder of " + address;
    return {"NetRange:       " + address + " - " + address +
            "\nNetName:        HOLDER-NET\nOrgName:        " + org + "\n"};
}

} // namespace

// The DNS server and the three whois peers are made once in initTestCase and shared by all tests.
// The generator is rebuilt around every test by init and cleanup, so records, pages and selection
// never carry over from one test to the next.
class TestSynopsis : public QObject
{
    Q_OBJECT

    std::unique_ptr<DnsPeer> dns;
    // Loopback peers whose ports initTestCase registers as the whois endpoints. Their request logs
    // are read by the tests that hold an exchange.
    std::unique_ptr<WhoisPeer> nedrik, ris, arin;
    // Zero-initialised, and request points generator->session at it. Because it is declared before
    // generator, it is destroyed after it.
    _velt_session_params lookupSession{};
    std::unique_ptr<SynopsisGenerator> generator;

    // Runs a real MX lookup and spins the event loop through the spy for up to 10 s. On timeout it
    // returns an empty list, so the caller's count check fails instead of hanging.
    QList<QDnsMailExchangeRecord> mailExchangers(const QString &domain)
    {
        QDnsLookup lookup(QDnsLookup::MX, domain);
        QSignalSpy finished(&lookup, &QDnsLookup::finished);
        lookup.lookup();
        if (!finished.wait(10000))
            return {};
        return lookup.mailExchangeRecords();
    }

    // Resets the generator to a plain host request with the Nedrik source. Tests that need
    // something else (risSource, addressRecordsOnly) change the fields after this call.
    void request(const QString &host)
    {
        generator->emailMode = false;
        generator->host = host;
        generator->nedrikSource = true;
        generator->session = &lookupSession;
    }

    void requestMail(const QString &address, const QString &domain, const QString &host)
    {
        // Must come first, because request clears emailMode again.
        request(host);
        generator->emailMode = true;
        generator->emailAddress = address;
        generator->emailDomain = domain;
        generator->mxRecords = mailExchangers(domain);
        // Cleared so that the e-mail page lists only MX rows. addressRecordsOnly sets this instead
        // and clears mxRecords.
        generator->aRecords.clear();
    }

    // Runs the request and waits for its pages.
    bool generate()
    {
        // The spy is created before GenerateSynopsis so that an emission during the call is still
        // recorded.
        QSignalSpy ready(generator.get(), &SynopsisGenerator::synopsisReady);
        generator->GenerateSynopsis();
        // Returns false after 30 s without synopsisReady, which makes the caller's QVERIFY fail.
        return ready.wait(30000);
    }

    // at() throws on an index past the end instead of reading outside the vector.
    SynopsisByEmail &record(size_t i) { return *generator->records.at(i); }

    // The sections of the selected record in a rich-text view, saved to look
    // at (the report frame frames them; plain headings do here).
    void grabPage(const QString &file)
    {
        // The selected record picks the e-mail exchanger. Its selectedDns then picks the address
        // whose routing, registries and intercept pages are shown.
        const SynopsisByEmail &shown = record(size_t(generator->selected));
        const int d = shown.selectedDns;
        QString html;
        if (generator->emailResult)
            html += "<h4>E-MAIL</h4>" + generator->emailPages.value(generator->selected);
        // An unresolved record has no DNS pages, so its DNS heading is left out. value() would
        // give an empty string anyway for the missing index.
        if (shown.resolved)
            html += "<h4>DNS</h4>" + shown.dnsPages.value(d);
        html += "<h4>ROUTING</h4>" + shown.routing.value(d) + "<h4>REGISTRIES</h4>" +
                shown.registries.value(d) + "<h4>INTERCEPT</h4>" + shown.intercept.value(d);
        QTextBrowser page;
        // Sets the widget size before grab, so the saved image has that size.
        page.resize(640, 560);
        page.setHtml(html);
        page.show();
        const QString dir = grabFolder();
        // The image goes to the folder grabFolder returns; a failed save fails the test.
        QVERIFY(page.grab().save(dir + "/" + file));
    }

private slots:
    void initTestCase()
    {
        // Every test relies on dnsmasq answering inside the private name service, so without it
        // the whole case is skipped.
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable("no private name service: " + isolationProblem));
        dns = std::make_unique<DnsPeer>(QStringList{
            "--local=/test/",
            "--host-record=www.syn.test,127.0.30.1",
            "--host-record=www.syn.test,127.0.30.2",
            "--host-record=www.syn.test,127.0.30.3",
            "--host-record=one.syn.test,127.0.31.1",
            "--cname=a1.syn.test,one.syn.test",
            "--cname=a2.syn.test,a1.syn.test",
            "--host-record=silent.syn.test,127.0.34.1",
            "--host-record=evil.syn.test,127.0.35.1",
            "--mx-host=mail1.test,mx.mail1.test,10",
            "--host-record=mx.mail1.test,127.0.32.1",
            "--mx-host=mail3.test,mxa.mail3.test,10",
            "--mx-host=mail3.test,mxb.mail3.test,20",
            "--mx-host=mail3.test,mxc.mail3.test,30",
            "--host-record=mxa.mail3.test,127.0.33.1",
            "--host-record=mxb.mail3.test,127.0.33.2",
        });
        QString error;
        // A server that fails to start stops the case here, with its own error text as the
        // message.
        QVERIFY2(dns->start(&error), qPrintable(error));

        nedrik = std::make_unique<WhoisPeer>();
        nedrik->setMatcher(nedrikReply);
        ris = std::make_unique<WhoisPeer>();
        ris->setMatcher(risReply);
        arin = std::make_unique<WhoisPeer>();
        arin->setMatcher(arinReply);
        // Points each whois server name the client knows at the matching loopback peer.
        w_set_endpoint(nedrik_server, "127.0.0.1", nedrik->port());
        w_set_endpoint(ripe_ris_server, "127.0.0.1", ris->port());
        w_set_endpoint(arin_server, "127.0.0.1", arin->port());
        whois_limits limits = w_default_limits();
        limits.connect_ms = 2000;
        limits.idle_ms = 2000;
        limits.deadline_ms = 5000;
        w_set_default_limits(limits);
    }

    // Undoes the endpoint redirection made in initTestCase.
    void cleanupTestCase() { w_reset_endpoints(); }

    // Created with no parent, so only the unique_ptr owns it and cleanup's reset destroys it.
    void init() { generator = std::make_unique<SynopsisGenerator>(nullptr); }
    void cleanup() { generator.reset(); }

    void hostNameWithThreeAddresses()
    {
        // Attached before the request, so every progress message of the job is captured.
        QSignalSpy progress(generator.get(), &SynopsisGenerator::synopsisProgress);
        request("www.syn.test");
        QVERIFY(generate());
        QVERIFY(!generator->emailResult);
        QVERIFY(generator->emailPages.isEmpty());
        QCOMPARE(generator->selected, 0);
        QCOMPARE(generator->records.size(), size_t(1));
        SynopsisByEmail &host = record(0);
        QVERIFY(host.resolved);
        QCOMPARE(host.selectedDns, 0);
        QCOMPARE(host.dnsPages.size(), 3);
        QCOMPARE(host.routing.size(), 3);
        QCOMPARE(host.registries.size(), 3);
        QCOMPARE(host.intercept.size(), 3);
        QStringList addresses;
        for (int j = 0; j < 3; ++j) {
            const QString &page = host.dnsPages.at(j);
            QVERIFY2(page.startsWith(
                         "Multiple DNS address records were found for the hostname <b>www.syn.test</b>."),
                     qPrintable(page));
            QVERIFY(page.contains("<i>www.syn.test</i>"));
            // The address is read back from the routing page because the order of the three A
            // records is not fixed. The sorted comparison below checks the set instead.
            const QRegularExpressionMatch address =
                QRegularExpression("is part of the network prefix <b>([0-9.]+)/32</b>")
                    .match(host.routing.at(j));
            QVERIFY2(address.hasMatch(), qPrintable(host.routing.at(j)));
            addresses << address.captured(1);
            QCOMPARE(host.routing.at(j), "The IP address <b>" + addresses.last() +
                                             "</b> is part of the network prefix <b>" + addresses.last() +
                                             "/32</b> whose origin autonomous system is <b>64500</b>.");
            QCOMPARE(host.registries.at(j),
                     "The organization name on file at the registrar for this IP is <b>Holder of " +
                         addresses.last() +
                         "</b> and the organization associated with the originating autonomous system is "
                         "<b>Transit of " +
                         addresses.last() + "</b>.");
            QCOMPARE(host.intercept.at(j),
                     "The best point of lawful intercept is within the facilities of <b>Transit of " +
                         addresses.last() + "</b>.");
        }
        // Page 1: the second address plain, the first and third linked.
        QVERIFY(host.dnsPages.at(1).contains("<a href=\"execscript.fun?name=changedns&idx=0\">" +
                                             addresses.at(0) + "</a><br>" + addresses.at(1) + "<br>" +
                                             "<a href=\"execscript.fun?name=changedns&idx=2\">" +
                                             addresses.at(2) + "</a><br>"));
        QStringList sorted = addresses;
        sorted.sort();
        QCOMPARE(sorted, (QStringList{"127.0.30.1", "127.0.30.2", "127.0.30.3"}));

        QStringList texts;
        for (const QList<QVariant> &signal : progress)
            texts << signal.at(0).toString();
        QCOMPARE(texts.mid(0, 5),
                 (QStringList{"Generating synopsis...", "Generating DNS synopsis...",
                              "Generating routing synopsis...", "Generating registries synopsis...",
                              "Generating intercept synopsis..."}));
        // Two opening messages (synopsis, DNS), then routing, registries and intercept for each
        // address: 2 + 3 × 3 = 11.
        QCOMPARE(texts.size(), 2 + 3 * 3);
    }

    void aliases()
    {
        // Resolves along the CNAME chain a2 → a1 → one. The page is expected to show one.syn.test
        // as the reverse name and the two aliases, in chain order, as Alternate Names.
        request("a2.syn.test");
        QVERIFY(generate());
        const QString page = record(0).dnsPages.value(0);
        QVERIFY2(page.startsWith("One DNS address record was found for the hostname <b>a2.syn.test</b> "
                                 "(<b>127.0.31.1</b>)."),
                 qPrintable(page));
        QVERIFY2(page.contains("<i>one.syn.test</i></td></tr><tr><td><b><i>Alternate Names</i></b></td><td>"
                               "<i>a2.syn.test</i><br><i>a1.syn.test</i></td></tr></table>"),
                 qPrintable(page));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("with a reverse name") << "127.0.30.1" << true;
        QTest::newRow("without") << "127.0.99.9" << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, resolved);
        // An address as host is analysed directly. Its routing, registries and intercept pages
        // exist even when no reverse name is found.
        request(address);
        QVERIFY(generate());
        SynopsisByEmail &host = record(0);
        QCOMPARE(host.resolved, resolved);
        QCOMPARE(host.routing.size(), 1);
        QCOMPARE(host.registries.size(), 1);
        QCOMPARE(host.intercept.size(), 1);
        QVERIFY(host.routing.at(0).startsWith("The IP address <b>" + address + "</b>"));
        if (!resolved) {
            QVERIFY(host.dnsPages.isEmpty());
            return;
        }
        QCOMPARE(host.dnsPages.size(), 1);
        // With an address as input, the DNS page has no sentence and no forward row, only the
        // reverse name.
        QCOMPARE(host.dnsPages.at(0), QString("<table border=\"0\" cellspacing=\"0\" cellpadding=\"3\">"
                                              "<tr><td><b><i>Reverse DNS (PTR-record)</i></b></td><td>"
                                              "<i>www.syn.test</i></td></tr></table>"));
    }

    void oneMailExchanger()
    {
        requestMail("someone@mail1.test", "mail1.test", "mx.mail1.test");
        // Checks the real MX lookup before the generator runs, so a DNS failure shows up here and
        // not as a wrong page.
        QCOMPARE(generator->mxRecords.size(), 1);
        QVERIFY(generate());
        QVERIFY(generator->emailResult);
        QCOMPARE(generator->emailPages.size(), 1);
        const QString page = generator->emailPages.at(0);
        QVERIFY(page.startsWith(
            "One mail exchanger was found for the e-mail address <b>someone@mail1.test</b>."));
        QVERIFY(page.contains(
            "<tr><td><i>mx.mail1.test</i></td><td><i>127.0.32.1</i></td><td><i>10</i></td></tr>"));
        // With one exchanger there is no other record to switch to, so the page has no links.
        QVERIFY(!page.contains("<a "));
        QVERIFY(page.endsWith("</table>"));
        QCOMPARE(generator->records.size(), size_t(1));
        QVERIFY(record(0).resolved);
        QCOMPARE(generator->selected, 0);
    }

    void threeMailExchangers()
    {
        // The host mxb.mail3.test is the second exchanger by preference, so selected is expected
        // to be 1, and rows 0 and 2 link to their own indexes.
        requestMail("someone@mail3.test", "mail3.test", "mxb.mail3.test");
        QCOMPARE(generator->mxRecords.size(), 3);
        QVERIFY(generate());
        QCOMPARE(generator->emailPages.size(), 3);
        QCOMPARE(generator->records.size(), size_t(3));
        QCOMPARE(generator->selected, 1);
        const QString page = generator->emailPages.at(1);
        QVERIFY(page.startsWith(
            "Multiple mail exchangers were found for the e-mail address "
            "<b>someone@mail3.test</b>. All the records will be listed below, but only the mail "
            "exchanger with the highest preference (<b>mxb.mail3.test</b>) will be used"));
        QVERIFY(page.contains(
            "<tr><td><a href=\"execscript.fun?name=changesynopsis&idx=0\">mxa.mail3.test</a></td>"
            "<td><a href=\"execscript.fun?name=changesynopsis&idx=0\">127.0.33.1</a></td>"
            "<td><i>10</i></td></tr>"
            "<tr><td><i>mxb.mail3.test</i></td><td><i>127.0.33.2</i></td><td><i>20</i></td></tr>"
            "<tr><td><a href=\"execscript.fun?name=changesynopsis&idx=2\">mxc.mail3.test</a></td>"
            "<td><a href=\"execscript.fun?name=changesynopsis&idx=2\">unknown</a></td>"
            "<td><i>30</i></td></tr></table>"));
        // The server without an address is still analysed, from its name.
        QVERIFY(!record(2).resolved);
        // With no address, the exchanger's name stands where the IP address would be.
        QVERIFY(record(2).routing.at(0).startsWith("The IP address <b>mxc.mail3.test</b>"));
        QVERIFY(record(1).routing.at(0).startsWith("The IP address <b>127.0.33.2</b>"));
        // Saves the selected record's sections as an image for viewing. Nothing about the image is
        // compared.
        grabPage("synopsis-mail3.png");
    }

    void addressRecordsOnly()
    {
        request("127.0.31.1");
        generator->emailMode = true;
        generator->emailAddress = "someone@plain.test";
        generator->emailDomain = "plain.test";
        generator->mxRecords.clear();
        generator->aRecords = {QHostAddress("127.0.30.1"), QHostAddress("127.0.31.1")};
        QVERIFY(generate());
        QCOMPARE(generator->emailPages.size(), 2);
        QCOMPARE(generator->records.size(), size_t(2));
        QCOMPARE(generator->selected, 1);
        QVERIFY(generator->emailPages.at(0).contains(
            "<tr><td><i>127.0.30.1</i></td><td><i>127.0.30.1</i></td><td><i>A-record only</i></td></tr>"
            "<tr><td><a href=\"execscript.fun?name=changesynopsis&idx=1\">127.0.31.1</a></td>"
            "<td><a href=\"execscript.fun?name=changesynopsis&idx=1\">127.0.31.1</a></td>"
            "<td><i>A-record only</i></td></tr></table>"));
    }

    void noWhoisReply()
    {
        // Both peers close at once for 127.0.34.1. The sentences are expected to fall back to
        // Unknown, with AS 0.
        request("silent.syn.test");
        QVERIFY(generate());
        SynopsisByEmail &host = record(0);
        QCOMPARE(host.routing.value(0),
                 QString("The IP address <b>127.0.34.1</b> is part of the network prefix "
                         "<b>Unknown</b> whose origin autonomous system is <b>0</b>."));
        QCOMPARE(
            host.registries.value(0),
            QString("The organization name on file at the registrar for this IP is <b>Unknown</b> and the "
                    "organization associated with the originating autonomous system is <b>Unknown</b>."));
        QCOMPARE(host.intercept.value(0),
                 QString("The best point of lawful intercept is within the facilities of <b>Unknown</b>."));
    }

    void risSource()
    {
        request("one.syn.test");
        // Set after request, which would reset it to true; the prefix and the AS must now come
        // from the RIS peer.
        generator->nedrikSource = false;
        QVERIFY(generate());
        QCOMPARE(
            record(0).routing.value(0),
            QString("The IP address <b>127.0.31.1</b> is part of the network prefix <b>127.0.31.1/32</b> "
                    "whose origin autonomous system is <b>64511</b>."));
        QVERIFY(record(0).intercept.value(0).contains("<b>RIS view of 127.0.31.1</b>"));
    }

    void hostileWhoisReplyIsEscaped()
    {
        request("evil.syn.test");
        QVERIFY(generate());
        // The expected form is Qt's HTML escaping of the same text that the peers send.
        const QString escaped = QString::fromUtf8(hostileOrg).toHtmlEscaped();
        for (const QString &text : {record(0).registries.value(0), record(0).intercept.value(0)}) {
            QVERIFY2(text.contains(escaped), qPrintable(text));
            QVERIFY2(!text.contains("<a ") && !text.contains("<img"), qPrintable(text));
        }
        grabPage("synopsis-hostile.png");
    }

    // A new request while a whois exchange of the running job hangs: the
    // call returns at once, the old job stops, and only the new job's
    // events apply.
    void newRequestWhileRunning()
    {
        holdSecond.store(true);
        // Counts the requests already seen, so that requests from earlier tests cannot satisfy the
        // wait below.
        const int asked = int(nedrik->requests().size());
        QSignalSpy ready(generator.get(), &SynopsisGenerator::synopsisReady);
        QSignalSpy idle(generator.get(), &SynopsisGenerator::synopsisIdle);
        request("www.syn.test");
        generator->GenerateSynopsis();
        // Wait until the job hangs at the held address (whichever place it has).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::vector<std::string> requests = nedrik->requests();
                for (size_t i = size_t(asked); i < requests.size(); ++i)
                    if (addressOf(requests[i]) == "127.0.30.2")
                        return true;
                return false;
            }(),
            10000);
        request("one.syn.test");
        generator->GenerateSynopsis();
        // If the call had waited for the old job, the thread would be idle by now.
        QVERIFY2(generator->thread->isBusy(), "the request waited for the old job");
        // The new request empties the previous records at once, before any new page exists.
        QVERIFY(generator->records.empty());
        QVERIFY(ready.wait(30000));
        // Lets the held exchange end only after the new pages arrived, so the old job finishes
        // last.
        holdSecond.store(false);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(generator->records.size(), size_t(1));
        QVERIFY(record(0).dnsPages.value(0).contains("<b>one.syn.test</b>"));
        // Waits for the old job to finish. sendPostedEvents then delivers anything it queued, so
        // the counts below cover late events too.
        QVERIFY(generator->thread->waitForWorkEnd(30000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ready.size(), 1);
        // Any synopsisIdle would mean a late event from the stopped job had been applied.
        QCOMPARE(idle.size(), 0);
        QVERIFY(record(0).dnsPages.value(0).contains("<b>one.syn.test</b>"));
    }

    // With the registry client's own patience (a minute and more), the old
    // job's held exchange is abandoned at once: the new request's pages do
    // not wait for the silent server.
    void newRequestAbandonsHeldExchange()
    {
        // Saved so that the short limits from initTestCase can be put back.
        const whois_limits shortLimits = w_default_limits();
        whois_limits patient = shortLimits;
        patient.idle_ms = 120000;
        patient.deadline_ms = 120000;
        w_set_default_limits(patient);
        holdSecond.store(true);
        const int asked = int(nedrik->requests().size());
        QSignalSpy ready(generator.get(), &SynopsisGenerator::synopsisReady);
        request("127.0.30.2");
        generator->GenerateSynopsis();
        QTRY_VERIFY_WITH_TIMEOUT(int(nedrik->requests().size()) > asked, 10000);
        request("one.syn.test");
        generator->GenerateSynopsis();
        const bool done = ready.wait(30000);
        holdSecond.store(false);
        // Restored before the QVERIFY, because a failed check returns early and would otherwise
        // leave the long limits for the following tests.
        w_set_default_limits(shortLimits);
        QVERIFY2(done, "the new job waited for the old job's silent registry");
        QCOMPARE(ready.size(), 1);
        QVERIFY(record(0).dnsPages.value(0).contains("<b>one.syn.test</b>"));
    }

    // Closing the window during a job stops the job and the thread.
    void destroyedDuringJob()
    {
        holdSecond.store(true);
        request("127.0.30.2");
        generator->GenerateSynopsis();
        // Waits until the thread is working on the held exchange before the generator is
        // destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(generator->thread->isBusy(), 10000);
        // Destroys the generator while its job is held. The test has no later check, so it passes
        // when this reset returns and the posted events below are delivered without a fault.
        generator.reset();
        holdSecond.store(false);
        QCoreApplication::sendPostedEvents();
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: namespaces apply to the whole process.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    // Created only after the name service is in place.
    QApplication app(argc, argv);
    TestSynopsis test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_synopsis.moc"
