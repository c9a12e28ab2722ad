// The Synopsis tab: its sections for each kind of target, the routing
// sentence on the page and in the export, and the in-page links, clicked
// for real on the browser. A link that is not the page's own script is
// refused and loads nothing.
#include "funtextbrowser.h"
#include "grabfolder.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "synopsisbyemail.h"
#include "synopsisgenerator.h"
#include "synopsishtml.h"
#include "testsettings.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace
{

// Two mail servers: fillEmailSynopsis builds one record per host, in this order, so a
// changesynopsis link with idx=0 or idx=1 picks a host, and idx=2 equals the record count and is
// out of range.
const QStringList mailHosts = {"mx1.example.net", "mx2.example.net"};
// Three addresses; a record built with mid(0, 1) has one and a record built with the whole list
// has three, so changedns idx=1 is past the end for the first but valid for a full record.
const QStringList hostAddresses = {"192.0.2.10", "198.51.100.20", "203.0.113.30"};

// Record of a host with the given addresses, its pages built by the
// synopsis's own page builders.
std::unique_ptr<SynopsisByEmail> hostRecord(const QString &host, const QStringList &addresses, bool resolved)
{
    // Each address j adds one routing, registries and intercept entry, so a record's lists are as
    // long as its address list; DNS pages are added only when resolved is set. Example: j = 2
    // gives "AS64502", "Registry Org 2" and "Intercept Org 2", text the tests look for to tell
    // which address is on show.
    auto record = std::make_unique<SynopsisByEmail>();
    record->resolved = resolved;
    for (int j = 0; j < addresses.size(); ++j) {
        if (resolved)
            record->dnsPages << SynopsisHtml::dnsPage(true, host, addresses, j, host, {});
        record->routing << SynopsisHtml::routingSentence(addresses[j], addresses[j] + "/24",
                                                         "AS6450" + QString::number(j));
        record->registries << SynopsisHtml::registriesSentence("Registry Org " + QString::number(j),
                                                               "Origin Org");
        record->intercept << SynopsisHtml::interceptSentence("Intercept Org " + QString::number(j));
    }
    return record;
}

// Looks for each title as a whole, case-sensitive word anywhere in the document; the result
// follows this loop's order, not the page's, so a comparison with it checks which sections exist.
QStringList sectionTitles(const QTextDocument *document)
{
    QStringList titles;
    for (const char *title : {"E-MAIL", "DNS", "ROUTING", "REGISTRIES", "INTERCEPT"})
        if (!document->find(title, 0, QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords)
                 .isNull())
            titles << title;
    return titles;
}

} // namespace

class TestSynopsisPage : public QObject
{
    Q_OBJECT

private slots:
    // One settings object serves every test function and is freed with the test object.
    void initTestCase() { settings = std::make_unique<TestSettings>(); }

    // Each test gets a fresh frame. Its sources carry only the synopsis generator, with no
    // resolver or session, so these tests drive the page alone. The fixed size gives the browser
    // room for the real mouse clicks below.
    void init()
    {
        top = std::make_unique<QWidget>();
        top->resize(900, 700);
        frame = new ReportTabsFrame(top.get());
        frame->resize(900, 700);
        generator = std::make_unique<SynopsisGenerator>(nullptr);
        ReportTabsFrame::LookupSources sources;
        sources.synopsis = generator.get();
        frame->SetOwnLookupSources(sources);
        page = frame->ui->SynopsisTextBrowser;
    }

    // Resetting top deletes the frame, its child, before the generator it points at is freed.
    void cleanup()
    {
        top.reset();
        generator.reset();
    }

    // Index -1 means no record is on show: the page stays empty and the export is an empty string.
    void nothingBeforeTheFirstSynopsis()
    {
        frame->RecomposeSynopsisPage(-1);
        QVERIFY(page->document()->isEmpty());
        QCOMPARE(frame->PrepareSynopsisForExport(), QString());
    }

    // An unresolved record gets no DNS pages, so DNS drops out; an e-mail target adds E-MAIL ahead
    // of the other four.
    void sectionsPerTargetKind_data()
    {
        QTest::addColumn<bool>("email");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("host name") << false << true
                                   << QStringList({"DNS", "ROUTING", "REGISTRIES", "INTERCEPT"});
        QTest::newRow("address without reverse name")
            << false << false << QStringList({"ROUTING", "REGISTRIES", "INTERCEPT"});
        QTest::newRow("e-mail address")
            << true << true << QStringList({"E-MAIL", "DNS", "ROUTING", "REGISTRIES", "INTERCEPT"});
    }

    // E-mail rows use the two-host synopsis, the others a one-address record; composing record 0
    // must also set synopsisOnShow to 0.
    void sectionsPerTargetKind()
    {
        QFETCH(bool, email);
        QFETCH(bool, resolved);
        QFETCH(QStringList, titles);
        if (email)
            fillEmailSynopsis();
        else
            generator->records.push_back(hostRecord("www.example.com", hostAddresses.mid(0, 1), resolved));
        frame->RecomposeSynopsisPage(0);
        QCOMPARE(frame->synopsisOnShow, 0);
        QCOMPARE(sectionTitles(page->document()), titles);
        // Five framed sections at most, each a 3 x 3 table.
        QVERIFY(page->toPlainText().contains("Registry Org 0"));

        // The export frames each section in one table with this exact opening tag, so counting it
        // counts sections. Example: "address without reverse name" gives three tables, the first
        // titled ROUTING.
        const QString exported = frame->PrepareSynopsisForExport();
        QCOMPARE(exported.count("<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\">"),
                 titles.size());
        QVERIFY(exported.startsWith(
            "<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"100%\"><tr><td "
            "width=\"100%\"><b>" +
            titles.first() + "</b></td></tr><tr><td>"));
        QVERIFY(exported.endsWith("</td></tr></table><br>"));
    }

    // The rows expect the page sentence when hops > 0 and there are at least as many counted names
    // as hops, and the export sentence only when the two are equal: 5 and 5 shows both, 5 and 7
    // only the page, 5 and 4 neither, 0 and 0 neither.
    void routingSentence_data()
    {
        QTest::addColumn<QStringList>("networks"); // as counted, repeats included
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("onPage");
        QTest::addColumn<bool>("inExport");
        QTest::addColumn<int>("distinct");
        const QStringList five = {"NET-A", "NET-B", "NET-A", "NET-C", "NET-B"};
        QTest::newRow("five hops, five names, three distinct") << five << 5 << true << true << 3;
        QTest::newRow("late answers: seven names")
            << (five + QStringList{"NET-D", "NET-A"}) << 5 << true << false << 4;
        QTest::newRow("a hop without a network") << five.mid(0, 4) << 5 << false << false << 3;
        QTest::newRow("no hop with an address") << QStringList() << 0 << false << false << 0;
    }

    // The record is only there so that page 0 can be composed; the sentence's numbers come from
    // the counts made here.
    void routingSentence()
    {
        QFETCH(QStringList, networks);
        QFETCH(int, hops);
        QFETCH(bool, onPage);
        QFETCH(bool, inExport);
        QFETCH(int, distinct);
        generator->records.push_back(hostRecord("www.example.com", hostAddresses.mid(0, 1), true));
        // Counts start from zero so earlier calls cannot leak into the sentence.
        frame->ClearReport();
        for (int i = 0; i < hops; ++i)
            frame->IncSynHopCount("192.0.2." + QString::number(i + 1));
        for (const QString &name : networks)
            frame->IncSynNetCount(name);
        frame->IncSynNetCount(QString()); // not counted
        // synopsisNetCount counts every call with a name, repeats included; networkList keeps each
        // name once. Example: NET-A, NET-B, NET-A, NET-C, NET-B gives a count of 5 and a list of
        // 3.
        QCOMPARE(frame->synopsisNetCount, int(networks.size()));
        QCOMPARE(int(frame->networkList.size()), distinct);
        frame->RecomposeSynopsisPage(0);
        // The sentence reports the distinct networks, not synopsisNetCount.
        const QString sentence =
            QStringLiteral("The target is %1 hops away and packets must cross %2 networks to "
                           "reach it.")
                .arg(hops)
                .arg(distinct);
        QCOMPARE(page->toPlainText().contains(sentence), onPage);
        // The exported form has a leading space and bold numbers, so it never matches the page's
        // plain text.
        const QString exportSentence =
            QStringLiteral(" The target is <b>%1</b> hops away and packets must cross "
                           "<b>%2</b> networks to reach it.")
                .arg(hops)
                .arg(distinct);
        QCOMPARE(frame->PrepareSynopsisForExport().contains(exportSentence), inExport);
    }

    // Names differing only in case count as two networks; the list keeps them in the order first
    // seen.
    void networkNamesCountCaseSensitively()
    {
        frame->IncSynNetCount("Example-Net");
        frame->IncSynNetCount("Example-Net");
        frame->IncSynNetCount("EXAMPLE-NET");
        QCOMPARE(frame->synopsisNetCount, 3);
        QCOMPARE(frame->networkList, QStringList({"Example-Net", "EXAMPLE-NET"}));
    }

    // An e-mail target with two mail servers, the second with three
    // addresses: a click on the second server, then on its third address,
    // then back to the first server and again to the second, which still
    // shows its third address.
    void clickedLinksSwitchRecordAndAddress()
    {
        // Record 1 holds three addresses, so both kinds of link can be clicked on it.
        fillEmailSynopsis();
        top->show();
        // Bringing this tab forward and showing the window maps the browser, and mouse clicks land
        // only on an exposed window.
        frame->ui->ReportTabs->setCurrentIndex(1);
        page->show();
        frame->RecomposeSynopsisPage(0);
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));

        click("execscript.fun?name=changesynopsis&idx=1");
        // The switch happens after the click is handled, hence the polling compare.
        QTRY_COMPARE_WITH_TIMEOUT(frame->synopsisOnShow, 1, 10000);
        QVERIFY(page->toPlainText().contains(mailHosts[1]));
        // A newly shown record starts at its address 0.
        QVERIFY(page->toPlainText().contains("Registry Org 0"));

        click("execscript.fun?name=changedns&idx=2");
        QTRY_VERIFY_WITH_TIMEOUT(page->toPlainText().contains("Registry Org 2"), 10000);
        // The chosen address is stored in the record itself, which is why it is still shown after
        // switching away and back below.
        QCOMPARE(generator->records[1]->selectedDns, 2);
        QVERIFY(page->toPlainText().contains("Intercept Org 2"));
        // The address on show is listed without a link, the others with one.
        QVERIFY(anchorAt("execscript.fun?name=changedns&idx=2").isNull());
        QVERIFY(!anchorAt("execscript.fun?name=changedns&idx=0").isNull());

        click("execscript.fun?name=changesynopsis&idx=0");
        QTRY_COMPARE_WITH_TIMEOUT(frame->synopsisOnShow, 0, 10000);
        click("execscript.fun?name=changesynopsis&idx=1");
        QTRY_COMPARE_WITH_TIMEOUT(frame->synopsisOnShow, 1, 10000);
        QVERIFY(page->toPlainText().contains("Registry Org 2"));

        // Keeps a picture of the tab in the grab folder for a person to look at.
        QVERIFY(frame->grab().save(grabFolder() + "/synopsis-tab.png"));
    }

    // The tab follows the generator's announcements; watching twice still
    // composes the page once per finished job. Composing the same sections
    // again leaves the page as it is (a continuous Run recomposes it at
    // every trace end); a page changed meanwhile is composed whole again.
    void tabFollowsTheGenerator()
    {
        generator->records.push_back(hostRecord("www.example.com", hostAddresses, true));
        // Watching the same generator twice must not compose the page twice per announcement.
        frame->WatchSynopsis(generator.get());
        frame->WatchSynopsis(generator.get());
        Ui::ReportTabsFrameClass &ui = *frame->ui;
        // While a job runs, the progress frame with its message replaces the browser.
        emit generator->synopsisProgress("Resolving the host...");
        QVERIFY(ui.SynopsisProgressFrame->isVisibleTo(ui.SynopsisTab));
        QVERIFY(!ui.SynopsisTextBrowser->isVisibleTo(ui.SynopsisTab));
        QCOMPARE(ui.SynopsisProgressMessage->text(), QString("Resolving the host..."));

        QSignalSpy changes(page, &QTextEdit::textChanged);
        // A finished job hides both the progress frame and the temporary label and composes the
        // named record.
        emit generator->synopsisReady(0);
        QVERIFY(ui.SynopsisTextBrowser->isVisibleTo(ui.SynopsisTab));
        QVERIFY(!ui.SynopsisProgressFrame->isVisibleTo(ui.SynopsisTab));
        QVERIFY(!ui.TempSynopsisLabel->isVisibleTo(ui.SynopsisTab));
        // The number of text changes of one full composition, used below as the measure of a
        // single rebuild.
        const int composed = changes.size();
        QVERIFY(composed > 0);
        const QString shown = page->toHtml();
        changes.clear();
        // The same sections composed again: no text change and identical HTML.
        frame->RecomposeSynopsisPage(0);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(page->toHtml(), shown);
        // After the page is cleared, composing must write it whole again, with as many changes as
        // the first time.
        page->clear();
        changes.clear();
        frame->RecomposeSynopsisPage(0);
        QCOMPARE(changes.size(), composed);
        QCOMPARE(page->toHtml(), shown);

        // A cancelled or idle generator hides the browser and shows its message in the temporary
        // label.
        emit generator->synopsisIdle("Synopsis generation was cancelled.");
        QVERIFY(ui.TempSynopsisLabel->isVisibleTo(ui.SynopsisTab));
        QVERIFY(!ui.SynopsisTextBrowser->isVisibleTo(ui.SynopsisTab));
        QCOMPARE(ui.TempSynopsisLabel->text(), QString("Synopsis generation was cancelled."));
    }

    // Each link is well formed for the browser but names no record or address that exists: two
    // records, and record 0 has one address.
    void scriptLinksOutOfRangeChangeNothing_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("record index equal to the count") << "execscript.fun?name=changesynopsis&idx=2";
        QTest::newRow("negative record index") << "execscript.fun?name=changesynopsis&idx=-1";
        QTest::newRow("address index past the record's") << "execscript.fun?name=changedns&idx=1";
        QTest::newRow("no index") << "execscript.fun?name=changedns";
        QTest::newRow("unknown script") << "execscript.fun?name=format&idx=0";
        QTest::newRow("empty name") << "execscript.fun?name=&idx=1";
    }

    // The browser still announces these scripts; only the empty name is not announced, hence one
    // signal instead of two. The marker names the address already on show, so once its signal
    // arrives the bad link has been handled, and the page must be unchanged.
    void scriptLinksOutOfRangeChangeNothing()
    {
        QFETCH(QString, link);
        fillEmailSynopsis();
        frame->RecomposeSynopsisPage(0);
        const QString before = page->toHtml();
        QSignalSpy scripts(page, &FunTextBrowser::ExecScript);
        page->setSource(QUrl(link));
        page->setSource(QUrl("execscript.fun?name=changedns&idx=0")); // a valid link after it, as a marker
        QTRY_COMPARE_WITH_TIMEOUT(scripts.size(), link.contains("name=&") ? 1 : 2, 10000);
        QCOMPARE(frame->synopsisOnShow, 0);
        QCOMPARE(generator->records[0]->selectedDns, 0);
        QCOMPARE(page->toHtml(), before);
    }

    // The script path is matched without regard to case.
    void scriptPathInCapitalsRuns()
    {
        generator->records.push_back(hostRecord("www.example.com", hostAddresses, true));
        frame->RecomposeSynopsisPage(0);
        page->setSource(QUrl("EXECSCRIPT.FUN?name=changedns&idx=1"));
        QTRY_COMPARE_WITH_TIMEOUT(generator->records[0]->selectedDns, 1, 10000);
        QVERIFY(page->toPlainText().contains("Registry Org 1"));
    }

    // No page was composed, so synopsisOnShow stays -1 and both announced scripts are ignored.
    void linksIgnoredWhileNoRecordIsOnShow()
    {
        generator->records.push_back(hostRecord("www.example.com", hostAddresses, true));
        QSignalSpy scripts(page, &FunTextBrowser::ExecScript);
        page->setSource(QUrl("execscript.fun?name=changedns&idx=1"));
        page->setSource(QUrl("execscript.fun?name=changesynopsis&idx=0"));
        QTRY_COMPARE_WITH_TIMEOUT(scripts.size(), 2, 10000);
        QCOMPARE(frame->synopsisOnShow, -1);
        QCOMPARE(generator->records[0]->selectedDns, 0);
        QVERIFY(page->document()->isEmpty());
    }

    // Links that are not the page's own scripts, as if a reply had slipped
    // markup into a page: clicking them loads nothing and runs nothing.
    void foreignLinksAreRefused()
    {
        // A local page and picture that the browser could reach through a file link, a relative
        // link or its search path if it loaded them.
        QTemporaryDir dir;
        QFile secret(dir.filePath("secret.html"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("<p>SECRET CONTENT</p>");
        secret.close();
        QFile image(dir.filePath("local.png"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        QImage(4, 4, QImage::Format_RGB32).save(&image, "PNG");
        image.close();
        // A listening local server; any connection to it would show that the web link was
        // followed.
        QTcpServer web;
        QVERIFY(web.listen(QHostAddress::LocalHost));

        const QString fileLink = QUrl::fromLocalFile(secret.fileName()).toString();
        const QString webLink =
            QStringLiteral("http://127.0.0.1:%1/execscript.fun?name=changedns&idx=1").arg(web.serverPort());
        auto record = hostRecord("www.example.com", hostAddresses, true);
        // Added to routing entry 0, the one shown while address 0 is selected, so each link sits
        // on the composed page.
        record->routing[0] += "<a href=\"" + fileLink + "\">file</a> <a href=\"" + webLink +
                              "\">web</a> <a href=\"secret.html\">relative</a> "
                              "<a href=\"http:execscript.fun?name=changedns&amp;idx=1\">scheme</a>"
                              "<img src=\"" +
                              image.fileName() + "\">";
        generator->records.push_back(std::move(record));
        // With the temporary folder on the search path, "secret.html" and "local.png" would
        // resolve if loading were allowed.
        page->setSearchPaths({dir.path()});
        top->show();
        frame->ui->ReportTabs->setCurrentIndex(1);
        page->show();
        frame->RecomposeSynopsisPage(0);
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QSignalSpy scripts(page, &FunTextBrowser::ExecScript);

        for (const QString &link :
             {fileLink, webLink, QString("secret.html"), QString("http:execscript.fun?name=changedns&idx=1")})
            click(link);
        // Only this marker may reach the script signal; its parameters identify it as idx=2.
        page->setSource(QUrl("execscript.fun?name=changedns&idx=2")); // a marker after the clicks
        QTRY_COMPARE_WITH_TIMEOUT(scripts.size(), 1, 10000);
        // The second signal argument holds the parsed parameters; the first pair is idx with value
        // "2".
        QCOMPARE(scripts.at(0).at(1).value<ScriptParams>().value(0).second, QString("2"));
        QVERIFY(!page->toPlainText().contains("SECRET CONTENT"));
        // An empty source shows the browser never navigated to any clicked link.
        QVERIFY(page->source().isEmpty());
        QVERIFY(!web.hasPendingConnections());
        // Waits briefly in case a connection attempt is still on its way.
        QVERIFY(!web.waitForNewConnection(100));
        // The picture of a local file was not read either.
        QVERIFY(!page->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(image.fileName()))
                     .isValid());
        // The relative name is refused as well, although the search path would find the file.
        QVERIFY(!page->loadResource(QTextDocument::ImageResource, QUrl("local.png")).isValid());
    }

    // Parameters are listed in link order, as key=value joined by semicolons, without the first
    // name pair; a repeated name stays a plain parameter.
    void scriptLinkParsing_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("script");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("params");
        QTest::newRow("own link") << "execscript.fun?name=changedns&idx=2" << true << "changedns"
                                  << "idx=2";
        QTest::newRow("name after idx")
            << "execscript.fun?idx=1&name=changesynopsis&x=y" << true << "changesynopsis"
            << "idx=1;x=y";
        QTest::newRow("second name kept as a parameter") << "execscript.fun?name=a&name=b" << true << "a"
                                                         << "name=b";
        QTest::newRow("no name") << "execscript.fun?idx=1" << false << ""
                                 << "";
        QTest::newRow("other path") << "script.fun?name=changedns" << false << ""
                                    << "";
        QTest::newRow("file scheme") << "file:execscript.fun?name=changedns" << false << ""
                                     << "";
        QTest::newRow("host") << "//127.0.0.1/execscript.fun?name=changedns" << false << ""
                              << "";
    }

    // parseScriptLink reports whether the link is one of the page's own scripts and fills the name
    // and the remaining parameters.
    void scriptLinkParsing()
    {
        QFETCH(QString, link);
        QFETCH(bool, script);
        QFETCH(QString, name);
        QFETCH(QString, params);
        QString parsedName;
        ScriptParams parsed;
        QCOMPARE(FunTextBrowser::parseScriptLink(QUrl(link), parsedName, parsed), script);
        // For refused links the outputs are not checked.
        if (!script)
            return;
        QCOMPARE(parsedName, name);
        QStringList texts;
        for (const auto &p : parsed)
            texts << p.first + "=" + p.second;
        QCOMPARE(texts.join(';'), params);
    }

private:
    // Record 0 has one address, record 1 all three. One e-mail page is built per mail host p, each
    // listing both servers with preferences 10 and 20, row i showing hostAddresses[i].
    void fillEmailSynopsis()
    {
        generator->emailResult = true;
        generator->records.push_back(hostRecord(mailHosts[0], hostAddresses.mid(0, 1), true));
        generator->records.push_back(hostRecord(mailHosts[1], hostAddresses, true));
        for (int p = 0; p < mailHosts.size(); ++p) {
            QString html = SynopsisHtml::emailPageHead("user@example.net", "example.net", mailHosts[0], 2);
            for (int i = 0; i < mailHosts.size(); ++i)
                html += SynopsisHtml::emailMxRow(p, i, mailHosts[i], hostAddresses[i], 10 * (i + 1));
            generator->emailPages << html + SynopsisHtml::emailPageTail();
        }
    }

    // A cursor in the middle of the first fragment linking to href; null
    // when the page has none.
    QTextCursor anchorAt(const QString &href)
    {
        QTextDocument *document = page->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().anchorHref() == href) {
                    QTextCursor cursor(document);
                    cursor.setPosition(fragment.position() + fragment.length() / 2);
                    return cursor;
                }
            }
        return QTextCursor();
    }

    // A mouse click on the link's text, where a user would click.
    void click(const QString &href)
    {
        const QTextCursor cursor = anchorAt(href);
        QVERIFY2(!cursor.isNull(), qPrintable("no link to " + href));
        // The cursor is made visible so that its rectangle lies in the viewport where the click is
        // sent.
        page->setTextCursor(cursor);
        page->ensureCursorVisible();
        const QRect caret = page->cursorRect(cursor);
        // Checks that the browser itself sees the link under that point, so a missed click fails
        // here rather than as a later timeout.
        QCOMPARE(page->anchorAt(caret.center()), href);
        QTest::mouseClick(page->viewport(), Qt::LeftButton, Qt::NoModifier, caret.center());
    }

    // frame and page are raw pointers into top's widget tree and become invalid when cleanup
    // resets top.
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<QWidget> top;
    std::unique_ptr<SynopsisGenerator> generator;
    ReportTabsFrame *frame = nullptr;
    FunTextBrowser *page = nullptr;
};

// The standard test main is enough here: these tests use no private name service.
QTEST_MAIN(TestSynopsisPage)
#include "tst_synopsispage.moc"
