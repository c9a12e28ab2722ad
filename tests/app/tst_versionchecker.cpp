// The update check against a loopback HTTP server: version files, statuses,
// redirects, a silent and an endless server, and the menu's dialog.
#include "checkingupdatesdialog.h"
#include "geohttppeer.h"
#include "grabfolder.h"
#include "upgradedialog.h"
#include "versionchecker.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace
{

// Builds a whole raw HTTP/1.1 reply. Content-Length is counted from the body, so for status "200
// OK" and body "2.8\n" it reads "Content-Length: 4". A non-empty extraHeader must end in its own
// CRLF, since only one more CRLF follows it to end the headers.
QByteArray httpReply(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeader = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeader + "\r\n" + body;
}

// The Location value goes out exactly as given, so a relative target such as
// "../relative/file?x=1" reaches the checker unresolved and it must resolve it itself.
QByteArray redirectTo(const QByteArray &location)
{
    return httpReply("302 Found", "moved\n", "Location: " + location + "\r\n");
}

// Counts each signal separately, so a test can tell no report from two reports. verstr and build
// keep the strings of the last result exactly as emitted, line ends included.
struct Outcome {
    int results = 0;
    int errors = 0;
    QString verstr;
    QString build;
};

} // namespace

class TestVersionChecker : public QObject
{
    Q_OBJECT

private:
    // Made anew in init and deleted in cleanup, so each test starts with no recorded requests and
    // no configured replies.
    GeoHttpPeer *peer = nullptr;

    QString peerAddress(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(peer->port()).arg(QLatin1String(path));
    }

    // Points the static server address at the peer, runs one check on a fresh checker and waits up
    // to 30 s for either signal. On a timeout the test fails and the returned Outcome still holds
    // zero counts.
    Outcome check(const char *path)
    {
        VersionChecker::setServerAddress(peerAddress(path));
        Outcome outcome;
        VersionChecker checker;
        // Each result overwrites verstr and build, so after a duplicate report only the count
        // shows that there were two.
        connect(&checker, &VersionChecker::VersionChecked, this, [&outcome](QString verstr, QString build) {
            ++outcome.results;
            outcome.verstr = verstr;
            outcome.build = build;
        });
        connect(&checker, &VersionChecker::VersionCheckError, this, [&outcome] { ++outcome.errors; });
        checker.CheckVersion();
        // QTRY_VERIFY_WITH_TIMEOUT returns from its enclosing function on failure, and that return
        // carries no value. The lambda gives it a void function, so check can still return an
        // Outcome.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.results + outcome.errors > 0, 30000); }();
        // A late second report would show here: the reply and its timer are gone.
        QCoreApplication::processEvents();
        return outcome;
    }

    // Takes the second space-separated field of each request line, which is the request target
    // with any query, e.g. "/relative/file?x=1". A line with no space yields an empty entry.
    QList<QByteArray> requestPaths() const
    {
        QList<QByteArray> paths;
        for (const QByteArray &raw : peer->rawRequests())
            paths.append(raw.split(' ').value(1));
        return paths;
    }

private slots:
    void init()
    {
        peer = new GeoHttpPeer(GeoHttpPeer::NedrikFormat, this);
        QVERIFY(peer->listen());
        // The time limit is static and silentServerEndsAtTimeLimit lowers it to 300 ms. Resetting
        // it here keeps that limit from leaking into later tests.
        VersionChecker::setTimeLimit(VersionChecker::DefaultTimeLimitMs);
    }

    void cleanup()
    {
        delete peer;
        peer = nullptr;
    }

    // Each row compares against build 177 of 2.7, the build the User-Agent names in
    // requestNamesThisBuild. That is why 2.7/177 is not newer and 2.7/178 is.
    void versionRule_data()
    {
        QTest::addColumn<QString>("verstr");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("newer");
        QTest::newRow("this build") << "2.7\n" << "177\n" << false;
        QTest::newRow("next build") << "2.7\n" << "178\n" << true;
        QTest::newRow("no build line") << "2.7\n" << "" << false;
        QTest::newRow("newer minor") << "2.8" << "" << true;
        QTest::newRow("newer major") << "3.0\n" << "1\n" << true;
        QTest::newRow("older") << "1.99\n" << "999\n" << false;
        // Anything but "major.minor" with digits only is no answer, never "newer".
        QTest::newRow("letter as separator") << "2x8\n" << "" << false;
        QTest::newRow("blank as separator") << "2 9\n" << "" << false;
        QTest::newRow("dash as separator") << "3-0\n" << "" << false;
        QTest::newRow("slash as separator") << "84484444/444\n" << "" << false;
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0663.\u0660\n") << "" << false;
        QTest::newRow("three parts") << "3.0.1\n" << "" << false;
        QTest::newRow("text after version") << "2.8 beta\n" << "" << false;
        QTest::newRow("CRLF") << "2.7\r\n" << "178\r\n" << true;
        QTest::newRow("build not a number") << "2.7\n" << "abc\n" << false;
        // A major part too large for an integer counts as no answer, not as a newer version.
        QTest::newRow("huge major") << "99999999999999999999.1\n" << "" << false;
        QTest::newRow("markup") << "<b>3.0</b>\n" << "" << false;
    }

    void versionRule()
    {
        QFETCH(QString, verstr);
        QFETCH(QString, build);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(verstr, build), newer);
    }

    // The strings come through with their line ends as sent. The overlong row's 1,100 bytes split
    // into 1,023 for verstr and 1,100 − 1,023 = 77 for build.
    void versionFiles_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("verstr");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("newer");
        QTest::newRow("newer") << QByteArray("2.8\n190\n") << "2.8\n" << "190\n" << true;
        QTest::newRow("same") << QByteArray("2.7\n177\n") << "2.7\n" << "177\n" << false;
        QTest::newRow("older") << QByteArray("1.99\n999\n") << "1.99\n" << "999\n" << false;
        QTest::newRow("malformed") << QByteArray("<html>\n") << "<html>\n" << "" << false;
        QTest::newRow("CRLF lines") << QByteArray("2.7\r\n178\r\n") << "2.7\r\n" << "178\r\n" << true;
        QTest::newRow("one line, no break") << QByteArray("3.0") << "3.0" << "" << true;
        // Only 1,023 bytes of a line count; the rest is read as the next line.
        QTest::newRow("overlong line") << QByteArray(1100, '7') << QString(1023, QLatin1Char('7'))
                                       << QString(77, QLatin1Char('7')) << false;
    }

    void versionFiles()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, verstr);
        QFETCH(QString, build);
        QFETCH(bool, newer);
        peer->setRawReply("/versioncheck/", httpReply("200 OK", body));
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.errors, 0);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.verstr, verstr);
        QCOMPARE(outcome.build, build);
        // The same rule is applied to the strings as delivered, so line ends left in by the
        // checker must not change the verdict.
        QCOMPARE(isNewerVersion(outcome.verstr, outcome.build), newer);
    }

    // One check must send exactly one GET, whose User-Agent is the same string GetUserAgent
    // returns, naming version 2.7 and build 177.
    void requestNamesThisBuild()
    {
        peer->setRawReply("/versioncheck/", httpReply("200 OK", "2.7\n177\n"));
        QCOMPARE(check("/versioncheck/").results, 1);
        QCOMPARE(peer->rawRequests().size(), 1);
        const QByteArray request = peer->rawRequests().first();
        QVERIFY2(request.startsWith("GET /versioncheck/ HTTP/1.1\r\n"), request.constData());
        const QByteArray agent = "User-Agent: " + VersionChecker::GetUserAgent().toLatin1() + "\r\n";
        QVERIFY2(request.contains(agent), request.constData());
        QVERIFY(VersionChecker::GetUserAgent().startsWith(QLatin1String("Ruvix/2.7 Linux/")));
        QVERIFY(VersionChecker::GetUserAgent().endsWith(QLatin1String(" Build: 177")));
    }

    // The first hop is absolute and leads to /moved/. The second, "../relative/file?x=1", resolved
    // against /moved/, gives /relative/file?x=1. The recorded targets show that the query survives
    // the redirect and that each hop carries the User-Agent.
    void redirects()
    {
        peer->setRawReply("/versioncheck/", redirectTo(peerAddress("/moved/").toLatin1()));
        peer->setRawReply("/moved/", redirectTo("../relative/file?x=1"));
        peer->setRawReply("/relative/file", httpReply("200 OK", "2.8\n"));
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.errors, 0);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.verstr, QStringLiteral("2.8\n"));
        QCOMPARE(requestPaths(), (QList<QByteArray>{"/versioncheck/", "/moved/", "/relative/file?x=1"}));
        for (const QByteArray &request : peer->rawRequests())
            QVERIFY(request.contains("User-Agent: Ruvix/2.7"));
    }

    // Each row must end in exactly one error and no result. "cut off" promises 50 body bytes but
    // sends 4. "not HTTP" has no status line. "redirect loop" points back at itself.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("404") << httpReply("404 Not Found", "2.8\n");
        QTest::newRow("500") << httpReply("500 Internal Server Error", "");
        QTest::newRow("empty body") << httpReply("200 OK", "");
        QTest::newRow("redirect loop") << redirectTo("/versioncheck/");
        QTest::newRow("redirect without location") << httpReply("302 Found", "");
        QTest::newRow("redirect to another scheme") << redirectTo("ftp://127.0.0.1/versioncheck/");
        QTest::newRow("cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n2.8\n");
        QTest::newRow("not HTTP") << QByteArray("2.8\n190\n");
    }

    void failures()
    {
        QFETCH(QByteArray, reply);
        peer->setRawReply("/versioncheck/", reply);
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.results, 0);
        QCOMPARE(outcome.errors, 1);
        // The first request plus at most MaxRedirects follow-ups; a redirect loop must stop at
        // this bound rather than run on.
        QVERIFY(peer->rawRequests().size() <= VersionChecker::MaxRedirects + 1);
    }

    void silentServerEndsAtTimeLimit()
    {
        // 300 ms is far below check's 30 s wait, so the error can only come from the checker's own
        // limit.
        VersionChecker::setTimeLimit(300);
        peer->setSilent(true);
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.errors, 1);
        QCOMPARE(outcome.results, 0);
    }

    void endlessBodyIsCut()
    {
        // The body never ends, so only a cap on what the checker reads can produce the error
        // within check's wait.
        peer->setEndlessReply("/versioncheck/");
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.errors, 1);
        QCOMPARE(outcome.results, 0);
    }

    // A redirect's body is discarded only up to a few KiB: the next request
    // goes out without waiting for the end of an endless one.
    void endlessRedirectBodyIsLeft()
    {
        // A 302 with a Location but no Content-Length, followed by an endless body. The checker
        // must still go on to /file and report its result.
        peer->setEndlessReply("/versioncheck/", "HTTP/1.1 302 Found\r\nLocation: /file\r\n\r\n");
        peer->setRawReply("/file", httpReply("200 OK", "2.8\n"));
        const Outcome outcome = check("/versioncheck/");
        QCOMPARE(outcome.errors, 0);
        QCOMPARE(outcome.results, 1);
        QCOMPARE(outcome.verstr, QString("2.8\n"));
    }

    // Nothing listens on the port, so the connection is refused. The error must come with a
    // non-empty errorText.
    void refusedConnection()
    {
        VersionChecker::setServerAddress(
            QStringLiteral("http://127.0.0.1:%1/versioncheck/").arg(GeoHttpPeer::refusedPort()));
        VersionChecker checker;
        QSignalSpy errors(&checker, &VersionChecker::VersionCheckError);
        checker.CheckVersion();
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 30000);
        QVERIFY(!checker.errorText().isEmpty());
    }

    // A redirect may stay on its scheme or go from http to https, but never from https down to
    // http, nor to another scheme, nor to a URL without a host.
    void redirectTargets_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to https") << "https://a.example/v/" << "https://b.example/w/" << true;
        QTest::newRow("http to https") << "http://a.example/v/" << "https://a.example/v/" << true;
        QTest::newRow("http to http") << "http://a.example/v/" << "http://b.example/v/" << true;
        QTest::newRow("https to http") << "https://a.example/v/" << "http://a.example/v/" << false;
        QTest::newRow("HTTPS to http") << "HTTPS://a.example/v/" << "http://a.example/v/" << false;
        QTest::newRow("file") << "http://a.example/v/" << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "http://a.example/v/" << "http:///v/" << false;
    }

    void redirectTargets()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(VersionChecker::acceptableRedirect(QUrl(from), QUrl(to)), allowed);
    }

    // labelStart is checked as a prefix of the label's text, so any text after it is free.
    void menuDialog_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<QString>("cancelText");
        QTest::addColumn<QString>("labelStart");
        QTest::newRow("newer") << httpReply("200 OK", "2.8\n190\n") << true << "Ignore"
                               << "A newer version of RVT is available.\nClick \"Upgrade\" if you want to "
                                  "download version 2.8 ?";
        QTest::newRow("same") << httpReply("200 OK", "2.7\n177\n") << false << "OK"
                              << "You are running version 2.7 build 177.\nNo newer version of the software was found.";
        QTest::newRow("failed") << httpReply("404 Not Found", "") << false << "OK"
                                << "The update check failed: the server answered with status 404.";
    }

    // While the check runs, the dialog shows a busy bar with upgrade hidden. Once the bar hides,
    // the label, buttons and outcome must match the row. Upgrade accepts the dialog and the cancel
    // button rejects it.
    void menuDialog()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, upgrade);
        QFETCH(QString, cancelText);
        QFETCH(QString, labelStart);
        peer->setRawReply("/versioncheck/", reply);
        VersionChecker::setServerAddress(peerAddress("/versioncheck/"));
        CheckingUpdatesDialog dialog;
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("label"));
        auto *progress = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        auto *upgradeButton = dialog.findChild<QPushButton *>(QStringLiteral("UpgradeButton"));
        auto *cancelButton = dialog.findChild<QPushButton *>(QStringLiteral("CancelButton"));
        dialog.show();
        // A QProgressBar whose maximum is 0 shows a busy indicator rather than a fraction.
        QCOMPARE(progress->maximum(), 0);
        QVERIFY(upgradeButton->isHidden());
        grab(dialog, QStringLiteral("checking"));
        QTRY_VERIFY_WITH_TIMEOUT(progress->isHidden(), 30000);
        QVERIFY2(label->text().startsWith(labelStart), qPrintable(label->text()));
        // Plain text keeps anything in the server's answer from being rendered as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(upgradeButton->isVisible(), upgrade);
        QCOMPARE(cancelButton->text(), cancelText);
        grab(dialog, QLatin1String(QTest::currentDataTag()));
        if (upgrade) {
            upgradeButton->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            cancelButton->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
    }

    // Markup in the server's text and in an offered version must reach both dialogs' labels as
    // literal characters; "<b>9.9</b>" must appear verbatim.
    void serverTextStaysText()
    {
        peer->setRawReply("/versioncheck/", httpReply("200 OK", "2.8<img src=x>\n"));
        VersionChecker::setServerAddress(peerAddress("/versioncheck/"));
        CheckingUpdatesDialog dialog;
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("label"));
        auto *progress = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QTRY_VERIFY_WITH_TIMEOUT(progress->isHidden(), 30000);
        QCOMPARE(label->textFormat(), Qt::PlainText);

        UpgradeDialog offer;
        offer.setOfferedVersion(QStringLiteral("<b>9.9</b>"));
        auto *offerLabel = offer.findChild<QLabel *>(QStringLiteral("label"));
        QCOMPARE(offerLabel->textFormat(), Qt::PlainText);
        QVERIFY(offerLabel->text().contains(QLatin1String("<b>9.9</b>")));
        offer.show();
        grab(offer, QStringLiteral("upgradedialog"));
    }

    // The silent server keeps the check pending. Waiting for its one request makes the cancel land
    // mid-check.
    void cancelWhileChecking()
    {
        peer->setSilent(true);
        VersionChecker::setServerAddress(peerAddress("/versioncheck/"));
        auto *dialog = new CheckingUpdatesDialog;
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(peer->rawRequests().size(), 1, 30000);
        dialog->findChild<QPushButton *>(QStringLiteral("CancelButton"))->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // Deleting the dialog ends its check; nothing may report into it later.
        delete dialog;
        // Lets queued events run after the delete, so a late report into the deleted dialog would
        // happen here, inside the test.
        QTest::qWait(50);
    }

private:
    // Activating the layout first gives the widget its final geometry before it is rendered. Each
    // picture is saved as update-<name>.png in grabFolder().
    static void grab(QWidget &widget, const QString &name)
    {
        const QString dir = grabFolder();
        if (widget.layout())
            widget.layout()->activate();
        widget.grab().save(dir + QStringLiteral("/update-%1.png").arg(name));
    }
};

QTEST_MAIN(TestVersionChecker)
#include "tst_versionchecker.moc"
