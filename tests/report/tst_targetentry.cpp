// Target entry and the Trace button of a real main window: decoding of the
// target field, mail targets through a real DNS server, name lookups, the
// running and stopped states and the trace styles. Runs in a private name
// service: names resolve only from the test's own DNS server on loopback.
#include "dnspeer.h"
#include "grabfolder.h"
#include "mainform.h"
#include "modalanswerer.h"
#include "privatenameservice.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "synopsisgenerator.h"
#include "ui_mainform.h"
#include "veltthread.h"
#include "windowfixture.h"

#include <QHostInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <QtTest>

namespace
{

// Drives a real MainForm and its report frame through target entry and the Trace/Stop button,
// checking the messages, widget states and lookup results that follow. main() first enters a
// private name service whose hosts list holds only localhost, and stores any reason it could not
// do so here. initTestCase() skips every test when that reason is set, so no test resolves names
// through the machine's own name service. It then starts a DNS peer with fixed records and builds
// one window that all tests share. init() returns the target fields to a known baseline before
// each test, and cleanup() stops any Run a test left going.
QString isolationProblem;

} // namespace

// Waits until the Run has started; a failure names the messages shown
// instead (a refused target, a failed lookup).
#define WAIT_FOR_RUN()                                                                                       \
    QTRY_VERIFY2_WITH_TIMEOUT(!frame->ui->TraceStyleComboBox->isEnabled(),                                   \
                              qPrintable(answerer->messages.join(QStringLiteral(" | "))), 60000)

// One window and one frame, built in initTestCase(), serve every test, so each test must leave
// them usable; init() and cleanup() reset what the tests change.
class TestTargetEntry : public WindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void decodeUrl_data();
    void decodeUrl();
    void emptyTargetStartsNothing();
    void refusedTargetStartsNothing_data();
    void refusedTargetStartsNothing();
    void enterActsAsTrace();
    void closedWindowStartsNothingWhenTheNameComesBack();
    void unknownHost();
    void silentNameServer();
    void abandonedLookupEndsItsSign();
    void plainHostStartsAndStops();
    void targetPortAppliesToTheTrace();
    void mailTargetTakesMostPreferredServer();
    void mailTargetWithoutMxTakesFirstAddress();
    void mailTargetWithoutServer();
    void mailLookupCancelled();
    void runningAndStoppedStates();
    void timedTraceCancelled();
    void stopTime_data();
    void stopTime();
    void repeatByStyle_data();
    void repeatByStyle();
    void portEditedMark();

private:
    // A one-time trace of a loopback address can end before a wait sees its
    // Run: a continuous Run lasts until Stop.
    void pressTraceForALastingRun()
    {
        // Index 2 is the continuous style, as the rows of repeatByStyle_data() show; a continuous
        // Run stays up until pressStop().
        frame->ui->TraceStyleComboBox->setCurrentIndex(2);
        frame->ui->RunStopButton->click();
    }

    // Created in initTestCase() and reset in cleanupTestCase() only after the window, so it
    // answers for the whole test case.
    std::unique_ptr<DnsPeer> dns;
};

void TestTargetEntry::initTestCase()
{
    // The reason comes from main(); without the private name service the names below could resolve
    // elsewhere and the results would not be the ones checked.
    if (!isolationProblem.isEmpty())
        QSKIP(qPrintable(isolationProblem));
    settings = std::make_unique<WindowTestSettings>();

    // mail.test has three MX records, two of them at preference 10, so the most preferred server
    // can be either mx10 name. plain.test has two IPv4 addresses and no MX record, v6only.test has
    // only an IPv6 address, and nx.test and nomail.test have no records at all.
    dns = std::make_unique<DnsPeer>(QStringList{
        "--mx-host=mail.test,mx20.mail.test,20",
        "--mx-host=mail.test,mx10a.mail.test,10",
        "--mx-host=mail.test,mx10b.mail.test,10",
        "--host-record=mx20.mail.test,127.0.40.20",
        "--host-record=mx10a.mail.test,127.0.40.11",
        "--host-record=mx10b.mail.test,127.0.40.12",
        "--host-record=plain.test,127.0.40.1",
        "--host-record=plain.test,127.0.40.2",
        "--host-record=host.test,127.0.40.30",
        "--host-record=v6only.test,2001:db8::1",
        "--local=/test/",
        // An upstream that never answers: the lookup waits until cancelled.
        "--server=/silent.test/127.0.0.1#9",
    });
    QString error;
    // On failure the peer's own error text becomes the failure message.
    QVERIFY2(dns->start(&error), qPrintable(error));

    window = std::make_unique<MainForm>();
    QVERIFY(showWindow(window.get()));
    frame = window->ui->ReportFrame;
    QVERIFY(frame);
    // The frame's traceControl is the window itself, so a click on the frame's Run/Stop button
    // reaches this window's trace code.
    QCOMPARE(frame->traceControl, static_cast<TraceControl *>(window.get()));
}

void TestTargetEntry::cleanupTestCase()
{
    // Destroyed in reverse order of creation, so the window goes while the DNS peer is still
    // running.
    window.reset();
    dns.reset();
}

void TestTargetEntry::init()
{
    // A new answerer for each test, so messages and dialog counts from earlier tests never appear
    // in a comparison.
    answerer = std::make_unique<ModalAnswerer>();
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    // Baseline for every test: one-time style, an empty field, Smart on and TCP. decodeUrl() and
    // the refusal tests compare the port box and Smart against this state.
    ui.TraceStyleComboBox->setCurrentIndex(0);
    ui.TargetAddrComboBox->clear();
    ui.TargetAddrComboBox->setEditText(QString());
    ui.SmartTargetCheckBox->setChecked(true);
    window->ui->TCPRadioButton->setChecked(true);
}

void TestTargetEntry::cleanup()
{
    // A test that ends mid-Run would otherwise leave the next test's style box disabled.
    if (running())
        pressStop();
    answerer.reset();
}

void TestTargetEntry::decodeUrl_data()
{
    // Each row gives the typed text and the protocol chosen; the expected result, port and refusal
    // are checked by decodeUrl() below.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("result");  // empty: refused
    QTest::addColumn<int>("port");        // -1: the port box is left as it was
    QTest::addColumn<QString>("refusal"); // part of the sentence shown

    QTest::newRow("host name") << "www.example.test"
                               << "tcp"
                               << "www.example.test" << -1 << "";
    QTest::newRow("dotted address") << "10.1.2.3"
                                    << "tcp"
                                    << "10.1.2.3" << -1 << "";
    QTest::newRow("host:port") << "host.test:8080"
                               << "tcp"
                               << "host.test" << 8080 << "";
    QTest::newRow("address:port") << "10.1.2.3:443"
                                  << "udp"
                                  << "10.1.2.3" << 443 << "";
    // A scheme's port depends on the protocol chosen: http gives 80 under TCP, gives nothing under
    // UDP, and gives nothing under ICMP. domain gives 53 under UDP.
    QTest::newRow("url, service of tcp") << "http://www.example.test/index.html"
                                         << "tcp"
                                         << "www.example.test" << 80 << "";
    QTest::newRow("url, no such service for udp") << "http://www.example.test/"
                                                  << "udp"
                                                  << "www.example.test" << -1 << "";
    QTest::newRow("url, service of udp") << "domain://ns.example.test"
                                         << "udp"
                                         << "ns.example.test" << 53 << "";
    QTest::newRow("url, icmp has no services") << "http://www.example.test/"
                                               << "icmp"
                                               << "www.example.test" << -1 << "";
    QTest::newRow("url with port") << "http://www.example.test:8000/x"
                                   << "tcp"
                                   << "www.example.test" << 8000 << "";
    QTest::newRow("url with user and port") << "ftp://anna@files.test:2121/"
                                            << "tcp"
                                            << "files.test" << 2121 << "";
    // An empty port after a URL's host falls back to the scheme's port, 80 here. A bare
    // "host.test:" is refused further down.
    QTest::newRow("url with empty port") << "http://www.example.test:/"
                                         << "tcp"
                                         << "www.example.test" << 80 << "";
    // A mail address is kept whole, with its user part, and the mail server is looked up later
    // when Trace is pressed.
    QTest::newRow("mail address") << "anna@mail.test"
                                  << "tcp"
                                  << "anna@mail.test" << -1 << "";
    // Colons after the host, in a path, query or fragment, are not read as a port. The scheme
    // still sets it: 443 for https, 80 for http.
    QTest::newRow("url, colon in the path") << "https://www.example.test/a:99"
                                            << "tcp"
                                            << "www.example.test" << 443 << "";
    QTest::newRow("url, colon in a wiki path") << "https://en.example.test/wiki/Help:Contents"
                                               << "tcp"
                                               << "en.example.test" << 443 << "";
    QTest::newRow("url, colon in the query and fragment") << "http://www.example.test?q=a:1#b:2"
                                                          << "tcp"
                                                          << "www.example.test" << 80 << "";
    // Without a scheme, the part after "/" is dropped. Its colon is not a port, so the port box is
    // left alone.
    QTest::newRow("host and path") << "host.test/a:99"
                                   << "tcp"
                                   << "host.test" << -1 << "";
    // A port after a mail address is taken, and the address keeps its user part.
    QTest::newRow("mail address with port") << "anna@mail.test:25"
                                            << "tcp"
                                            << "anna@mail.test" << 25 << "";
    QTest::newRow("mailto") << "mailto:anna@mail.test"
                            << "tcp"
                            << "anna@mail.test" << -1 << "";
    QTest::newRow("highest port") << "host.test:65535"
                                  << "tcp"
                                  << "host.test" << 65535 << "";

    // Port 0 reaches no service: refused rather than quietly traced to another port.
    QTest::newRow("port 0") << "host.test:0"
                            << "tcp"
                            << "" << -1 << "\"0\" is not a number from 1 to 65535";
    QTest::newRow("url, port 0") << "http://www.example.test:0/"
                                 << "tcp"
                                 << "" << -1 << "\"0\"";
    QTest::newRow("mail address, port out of range") << "anna@mail.test:99999"
                                                     << "tcp"
                                                     << "" << -1 << "\"99999\"";
    QTest::newRow("mail address, port not a number") << "anna@mail.test:smtp"
                                                     << "tcp"
                                                     << "" << -1 << "\"smtp\"";
    QTest::newRow("port out of range") << "host.test:70000"
                                       << "tcp"
                                       << "" << -1 << "\"70000\"";
    // 65616 is 65536 + 80. The text is refused as out of range rather than truncated to 16 bits
    // and traced as port 80.
    QTest::newRow("port wraps to 80") << "host.test:65616"
                                      << "tcp"
                                      << "" << -1 << "\"65616\"";
    QTest::newRow("port not a number") << "host.test:http"
                                       << "tcp"
                                       << "" << -1 << "\"http\"";
    // An empty port after a plain host is refused, and the refusal quotes it as "".
    QTest::newRow("host and colon") << "host.test:"
                                    << "tcp"
                                    << "" << -1 << "\"\"";
    QTest::newRow("address, bad port") << "10.1.2.3:8o"
                                       << "tcp"
                                       << "" << -1 << "\"8o\"";
    QTest::newRow("url, port out of range") << "http://www.example.test:99999/"
                                            << "tcp"
                                            << "" << -1 << "\"99999\"";
    QTest::newRow("url, port not a number") << "http://www.example.test:8o/"
                                            << "tcp"
                                            << "" << -1 << "\"8o\"";
    // IPv6 is refused in every form: bare, in brackets with a port, or inside a URL.
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "tcp"
                                   << "" << -1 << "IPv6";
    QTest::newRow("IPv6 address") << "2001:db8::1"
                                  << "tcp"
                                  << "" << -1 << "IPv6";
    QTest::newRow("IPv6 with port") << "[2001:db8::1]:80"
                                    << "tcp"
                                    << "" << -1 << "IPv6";
    QTest::newRow("IPv6 url") << "http://[::1]:80/"
                              << "tcp"
                              << "" << -1 << "IPv6";
    // A bare scheme or blanks only leave no host, and the refusal says so.
    QTest::newRow("no host") << "http://"
                             << "tcp"
                             << "" << -1 << "There is no host";
    QTest::newRow("blanks") << "   "
                            << "tcp"
                            << "" << -1 << "There is no host";
}

void TestTargetEntry::decodeUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, protocol);
    QFETCH(QString, result);
    QFETCH(int, port);
    QFETCH(QString, refusal);

    // The protocol must be chosen before decoding, because the port taken from a scheme depends on
    // it.
    Ui::MainFormClass &w = *window->ui;
    (protocol == "tcp"   ? w.TCPRadioButton
     : protocol == "udp" ? w.UDPRadioButton
                         : w.ICMPRadioButton)
        ->setChecked(true);
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    ui.TargetAddrComboBox->setEditText(text);
    // Kept so the rows that set no port can prove the box was left untouched.
    const int portBefore = ui.TargetPortSpinBox->value();

    QString why;
    // DecodeUrl() returns the decoded host, or an empty string on refusal with the reason written
    // into why.
    QCOMPARE(frame->DecodeUrl(&why), result);
    if (result.isEmpty()) {
        QVERIFY2(why.contains(refusal), qPrintable(why));
        // A refused text stays in the field as typed, so the user can correct it.
        QCOMPARE(ui.TargetAddrComboBox->currentText(), text); // kept for correction
        QVERIFY(ui.SmartTargetCheckBox->isChecked());
        QCOMPARE(ui.TargetPortSpinBox->value(), portBefore);
        return;
    }
    QCOMPARE(ui.TargetAddrComboBox->currentText(), result);
    // A row with no port leaves Smart on. A decoded port turns Smart off, so the port box's value
    // is the one used.
    if (port < 0) {
        QVERIFY(ui.SmartTargetCheckBox->isChecked());
        QCOMPARE(ui.TargetPortSpinBox->value(), portBefore);
    } else {
        QVERIFY(!ui.SmartTargetCheckBox->isChecked());
        QCOMPARE(ui.TargetPortSpinBox->value(), port);
    }
}

void TestTargetEntry::emptyTargetStartsNothing()
{
    // The field is empty after init(), so the press must be refused without starting anything.
    frame->ui->RunStopButton->click();
    QTRY_COMPARE(answerer->messages, QStringList{"You must enter a target\nfor the trace."});
    // The style box is disabled only during a Run, so an enabled box and the "Trace" label show
    // that nothing started.
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    QCOMPARE(frame->ui->RunStopButton->text(), QString("Trace"));
}

void TestTargetEntry::refusedTargetStartsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Each row gives the full text of the single message expected; the last two rows carry markup.
    QTest::newRow("bad port") << "host.test:99999"
                              << "The port \"99999\" is not a number from 1 to 65535.";
    QTest::newRow("IPv6") << "2001:db8::1"
                          << "\"2001:db8::1\" is an IPv6 address.\nRuvanta traces IPv4 targets only.";
    QTest::newRow("IPv6 only name")
        << "v6only.test"
        << "\"v6only.test\" has no IPv4 address.\nRuvanta traces IPv4 targets only.";
    // The user's text is shown as typed, never as markup.
    QTest::newRow("markup in a url") << "http://<b>x</b>/"
                                     << "There is no host name or address in\n\"http://<b>x</b>/\".";
    QTest::newRow("markup in a name") << "<i>x"
                                      << "Unknown host \"<i>x\"";
}

void TestTargetEntry::refusedTargetStartsNothing()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    frame->ui->TargetAddrComboBox->setEditText(text);
    frame->ui->RunStopButton->click();
    // The long timeout covers the rows that need a DNS answer, such as v6only.test.
    QTRY_COMPARE_WITH_TIMEOUT(answerer->messages, QStringList{message}, 60000);
    // A single message shown as plain text, so the markup in the last two rows reaches the user
    // literally.
    QCOMPARE(answerer->formats, QList<Qt::TextFormat>{Qt::PlainText});
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    // Neither the text nor Smart is changed by a refusal.
    QCOMPARE(frame->ui->TargetAddrComboBox->currentText(), text);
    QVERIFY(frame->ui->SmartTargetCheckBox->isChecked());
}

void TestTargetEntry::enterActsAsTrace()
{
    // Keys reach the field's combo box, which hands them to its line edit.
    QComboBox *field = frame->ui->TargetAddrComboBox;
    // The key click goes to the focused widget, so the field must have focus first.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(answerer->messages, QStringList{"You must enter a target\nfor the trace."});
}

void TestTargetEntry::closedWindowStartsNothingWhenTheNameComesBack()
{
    // The press only starts a lookup: the style box is still enabled because no Run has begun.
    frame->ui->TargetAddrComboBox->setEditText("host.test");
    frame->ui->RunStopButton->click();
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    // Closed while its lookup is still pending.
    window->close();
    // A lookup of the same name asked after the close comes back after the
    // window's would have.
    bool answered = false;
    // Once this later lookup is answered, the window's earlier answer has been delivered as well.
    QHostInfo::lookupHost("host.test", this, [&answered](const QHostInfo &) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    // Delivers any queued handling of the window's answer before the checks below.
    QCoreApplication::processEvents();
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    // An idle engine thread and no messages show that the answer for the closed window started
    // nothing and reported nothing.
    QVERIFY(!window->engineThread->isBusy());
    QVERIFY(answerer->messages.isEmpty());
    // Shown again, because the following tests use the same window.
    QVERIFY(showWindow(window.get()));
}

void TestTargetEntry::unknownHost()
{
    // nx.test has no record, so the lookup ends in a negative answer.
    frame->ui->TargetAddrComboBox->setEditText("nx.test");
    frame->ui->RunStopButton->click();
    // The window stays responsive while the name is being looked up.
    QTRY_COMPARE_WITH_TIMEOUT(answerer->messages, QStringList{"Unknown host \"nx.test\""}, 60000);
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
}

void TestTargetEntry::silentNameServer()
{
    // A known label text lets the test prove that the text from before the lookup is put back
    // afterwards.
    window->statusLabel->setText("TARGET OPEN");
    frame->ui->TargetAddrComboBox->setEditText("www.silent.test");
    frame->ui->RunStopButton->click();
    // While the name is being looked up the window says so and shows it is busy.
    QCOMPARE(window->statusLabel->text(), QString::fromUtf8("Looking up \"www.silent.test\"…"));
    QVERIFY(!window->busyBar->isHidden());
    // A progress bar with maximum 0 shows the busy indicator instead of a fraction.
    QCOMPARE(window->busyBar->maximum(), 0);
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    // Screenshot of the status bar while it is busy, saved under grabFolder().
    QVERIFY(window->statusBar()->grab().save(grabFolder() + "/looking-up.png"));
    // No answer is not "no such host".
    QTRY_COMPARE_WITH_TIMEOUT(answerer->messages,
                              QStringList{"No answer from the name server for \"www.silent.test\"."}, 60000);
    // The busy bar is hidden and the earlier label comes back when the lookup ends without an
    // answer.
    QVERIFY(window->busyBar->isHidden());
    QCOMPARE(window->statusLabel->text(), QString("TARGET OPEN"));
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
}

void TestTargetEntry::abandonedLookupEndsItsSign()
{
    // The label to be restored once the pending lookup is superseded.
    window->statusLabel->setText("No data");
    frame->ui->TargetAddrComboBox->setEditText("www.silent.test");
    frame->ui->RunStopButton->click();
    QVERIFY(!window->busyBar->isHidden());
    // An empty field makes the second press end with the refusal message, so the only message seen
    // comes from that press.
    frame->ui->TargetAddrComboBox->setEditText("");
    frame->ui->RunStopButton->click(); // a new press supersedes the lookup
    QTRY_COMPARE(answerer->messages, QStringList{"You must enter a target\nfor the trace."});
    QVERIFY(window->busyBar->isHidden());
    // The sign of the abandoned lookup is gone, and the label is back to what it was before the
    // first press.
    QCOMPARE(window->statusLabel->text(), QString("No data"));
    // The abandoned lookup's answer comes and goes unheard; a lookup of the
    // same name asked now comes back after it.
    bool answered = false;
    // Same ordering as in closedWindowStartsNothingWhenTheNameComesBack(): when this lookup is
    // answered, the abandoned lookup's answer has arrived too.
    QHostInfo::lookupHost("www.silent.test", this, [&answered](const QHostInfo &) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
    QCoreApplication::processEvents();
    // Still one message, so the late answer added neither a message nor the busy bar.
    QCOMPARE(answerer->messages.size(), 1);
    QVERIFY(window->busyBar->isHidden());
}

void TestTargetEntry::plainHostStartsAndStops()
{
    // The finished synopsis would choose the record on show at any moment;
    // here the Run's own reset is what counts.
    QObject::disconnect(window->synopsis, nullptr, frame, nullptr);
    frame->ui->TargetAddrComboBox->setEditText("host.test");
    pressTraceForALastingRun();
    WAIT_FOR_RUN();
    QVERIFY(answerer->messages.isEmpty());
    QCOMPARE(frame->targetAddress, QString("127.0.40.30"));
    QCOMPARE(frame->ui->RunStopButton->text(), QString("Stop"));
    QCOMPARE(window->synopsis->host, QString("host.test"));
    QVERIFY(!window->synopsis->emailMode);
    // The synopsis holds the same lookup session as the window.
    QCOMPARE(window->synopsis->session, window->lookupSession);
    // The Run resets the record on show to -1, meaning none.
    QCOMPARE(frame->synopsisOnShow, -1);
    pressStop();
    QCOMPARE(frame->ui->RunStopButton->text(), QString("Trace"));
    QVERIFY(frame->ui->TargetAddrComboBox->isEnabled());
}

void TestTargetEntry::targetPortAppliesToTheTrace()
{
    // A dotted address with a port needs no lookup; the port is decoded and Smart is turned off
    // before the Run starts.
    frame->ui->TargetAddrComboBox->setEditText("127.0.40.31:8080");
    pressTraceForALastingRun();
    WAIT_FOR_RUN();
    // "Smart" comes back once the trace has started; the port stays.
    QVERIFY(frame->ui->SmartTargetCheckBox->isChecked());
    QCOMPARE(frame->ui->TargetPortSpinBox->value(), 8080);
    QCOMPARE(frame->ui->TargetAddrComboBox->currentText(), QString("127.0.40.31"));
    pressStop();
    // The decoded port reaches the trace itself, and it is still there after Stop.
    QCOMPARE(window->traceDestinationPort, 8080);
    QCOMPARE(frame->targetAddress, QString("127.0.40.31"));
}

void TestTargetEntry::mailTargetTakesMostPreferredServer()
{
    // Two presses of the same mail target, to check below that the chosen server is added to the
    // field's list only once.
    for (int press = 0; press < 2; ++press) {
        frame->ui->TargetAddrComboBox->setEditText("anna@mail.test");
        pressTraceForALastingRun();
        WAIT_FOR_RUN();
        SynopsisGenerator *synopsis = window->synopsis;
        QVERIFY(synopsis->emailMode);
        QCOMPARE(synopsis->emailAddress, QString("anna@mail.test"));
        QCOMPARE(synopsis->emailDomain, QString("mail.test"));
        // All three MX records of mail.test are kept, not only the chosen one.
        QCOMPARE(synopsis->mxRecords.size(), 3);
        // The first of the most preferred servers, in the order of the answer.
        QString first;
        // The first record at preference 10, in answer order. Equal-preference records may come
        // back in either order, so either mx10 name is accepted and mapped to its own address
        // below.
        for (const QDnsMailExchangeRecord &record : synopsis->mxRecords)
            if (record.preference() == 10 && first.isEmpty())
                first = record.exchange();
        QVERIFY(first.startsWith("mx10"));
        QCOMPARE(frame->ui->TargetAddrComboBox->currentText(), first);
        QCOMPARE(frame->ui->TargetAddrComboBox->itemText(0), first);
        QCOMPARE(synopsis->host, first);
        QCOMPARE(frame->targetAddress, QString(first == "mx10a.mail.test" ? "127.0.40.11" : "127.0.40.12"));
        pressStop();
    }
    // Each server enters the list once, however often it is chosen.
    QComboBox *field = frame->ui->TargetAddrComboBox;
    // findText() returns the first matching index, so equality with i for every i proves the list
    // has no duplicates.
    for (int i = 0; i < field->count(); ++i)
        QCOMPARE(field->findText(field->itemText(i)), i);
    QVERIFY(answerer->messages.isEmpty());
}

void TestTargetEntry::mailTargetWithoutMxTakesFirstAddress()
{
    // plain.test has no MX record but two addresses, so the mail target falls back to its
    // addresses.
    frame->ui->TargetAddrComboBox->setEditText("bob@plain.test");
    pressTraceForALastingRun();
    WAIT_FOR_RUN();
    SynopsisGenerator *synopsis = window->synopsis;
    QVERIFY(synopsis->mxRecords.isEmpty());
    QCOMPARE(synopsis->aRecords.size(), 2);
    // The trace goes to the first address in answer order, which is also written into the field.
    const QString first = synopsis->aRecords.first().toString();
    QCOMPARE(frame->targetAddress, first);
    QCOMPARE(frame->ui->TargetAddrComboBox->currentText(), first);
}

void TestTargetEntry::mailTargetWithoutServer()
{
    // nomail.test has neither MX nor address records.
    frame->ui->TargetAddrComboBox->setEditText("carl@nomail.test");
    frame->ui->RunStopButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        answerer->messages,
        QStringList{"There is currently no mail server associated\nwith \"carl@nomail.test\""}, 60000);
    QVERIFY(frame->ui->TraceStyleComboBox->isEnabled());
    // Mail mode is set by the press even though no server was found.
    QVERIFY(window->synopsis->emailMode);
}

void TestTargetEntry::mailLookupCancelled()
{
    // Set false first, so that the true value seen below can only come from this press.
    window->synopsis->emailMode = false;
    // The answerer cancels the wait for DNS. Names under silent.test never get an answer, so the
    // cancel is the only way the lookup ends.
    answerer->cancelDns = true;
    frame->ui->TargetAddrComboBox->setEditText("dave@mail.silent.test");
    QComboBox *field = frame->ui->TargetAddrComboBox;
    // Kept to show that a cancelled lookup adds no item to the list.
    const int items = field->count();
    frame->ui->RunStopButton->click();
    // Nothing starts; the request keeps only what it had before the lookup.
    QVERIFY(!running());
    QVERIFY(answerer->messages.isEmpty());
    QVERIFY(window->synopsis->emailMode);
    QCOMPARE(window->synopsis->emailAddress, QString("dave@mail.silent.test"));
    QCOMPARE(field->count(), items);
    QCOMPARE(field->currentText(), QString("dave@mail.silent.test"));
}

void TestTargetEntry::runningAndStoppedStates()
{
    Ui::MainFormClass &w = *window->ui;
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    // The panels are set to opposite states; SetStateStopped() must restore these states even
    // after they are switched during the Run.
    w.AdvPDetailsFrame->setEnabled(false);
    w.AdvTDetailsFrame->setEnabled(true);
    // With Smart off, the port box must be enabled again after Stop.
    ui.SmartTargetCheckBox->setChecked(false);
    ui.StatTreeWidget->clear(); // rows of earlier Runs
    // A run row, a hop count and a network list left over from a Run; SetStateRunning() clears all
    // three.
    frame->runRow = new QTreeWidgetItem(ui.StatTreeWidget);
    frame->synopsisHopCount = 4;
    frame->networkList << "NET";

    frame->SetStateRunning();
    QVERIFY(!ui.TraceStyleComboBox->isEnabled());
    QVERIFY(!ui.TargetAddrComboBox->isEnabled());
    QVERIFY(!ui.TargetPortSpinBox->isEnabled());
    QVERIFY(!ui.SmartTargetCheckBox->isEnabled());
    QCOMPARE(ui.RunStopButton->text(), QString("Stop"));
    QVERIFY(!window->busyBar->isHidden());
    QCOMPARE(window->busyBar->maximum(), 0);
    QVERIFY(!frame->runRow);
    QCOMPARE(frame->synopsisHopCount, 0);
    QVERIFY(frame->networkList.isEmpty());
    // The tree still holds the row, even though frame->runRow is cleared.
    QCOMPARE(ui.StatTreeWidget->topLevelItemCount(), 1); // the session's rows stay

    // Panels switched from the menus during the Run return to their state at its start.
    w.AdvPDetailsFrame->setEnabled(true);
    w.AdvTDetailsFrame->setEnabled(false);
    frame->SetStateStopped();
    QVERIFY(!w.AdvPDetailsFrame->isEnabled());
    QVERIFY(w.AdvTDetailsFrame->isEnabled());
    QVERIFY(ui.TraceStyleComboBox->isEnabled());
    QVERIFY(ui.TargetPortSpinBox->isEnabled()); // "Smart" is off
    QCOMPARE(ui.RunStopButton->text(), QString("Trace"));
    QVERIFY(window->busyBar->isHidden());
    // A maximum of 1 turns the busy indicator back into a plain bar.
    QCOMPARE(window->busyBar->maximum(), 1);

    // With Smart on, the same running-then-stopped cycle leaves the port box disabled.
    ui.SmartTargetCheckBox->setChecked(true);
    frame->SetStateRunning();
    frame->SetStateStopped();
    QVERIFY(!ui.TargetPortSpinBox->isEnabled());
    // Removes the row this test added, so later tests see an empty tree.
    ui.StatTreeWidget->clear();
}

void TestTargetEntry::timedTraceCancelled()
{
    Ui::ReportTabsFrameClass &ui = *frame->ui;
    // Style 1 is timed: its stop time is asked for first, before the target is decoded.
    ui.TraceStyleComboBox->setCurrentIndex(1);
    ui.TargetAddrComboBox->setEditText("host.test:8080");
    const QDateTime before = frame->stopTime;
    // The answerer refuses the time dialog, so the press must end right there.
    answerer->acceptTime = false;
    ui.RunStopButton->click();
    // Exactly one time dialog was shown for one press.
    QCOMPARE(answerer->timeDialogs, 1);
    QVERIFY(ui.TraceStyleComboBox->isEnabled());
    QCOMPARE(frame->stopTime, before);
    // Nothing of the target was decoded.
    QCOMPARE(ui.TargetAddrComboBox->currentText(), QString("host.test:8080"));
    QVERIFY(ui.SmartTargetCheckBox->isChecked());
}

void TestTargetEntry::stopTime_data()
{
    // hours, minutes and seconds are entered in the dialog; days and secs are the expected offset
    // of the stop time from now.
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("secs");
    QTest::newRow("proposed 10 minutes") << 0 << 10 << 0 << 0 << 600;
    QTest::newRow("nothing") << 0 << 0 << 0 << 0 << 0;
    // 25 hours come out as 1 day plus 3600 seconds.
    QTest::newRow("25 hours") << 25 << 0 << 0 << 1 << 3600;
    // 1000 h = 41 days + 16 h, and 60 min + 60 s = 3660 s, so the stop time is 41 days plus
    // 16*3600 + 3660 seconds from now.
    QTest::newRow("largest") << 1000 << 60 << 60 << 41 << 16 * 3600 + 3660;
}

void TestTargetEntry::stopTime()
{
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(int, days);
    QFETCH(int, secs);
    answerer->hours = hours;
    answerer->minutes = minutes;
    answerer->seconds = seconds;
    QDateTime stop;
    // GetStopTime() counts from the current time, so the result must fall between the times taken
    // before and after the call.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(frame->GetStopTime(stop));
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(stop >= before.addDays(days).addSecs(secs));
    QVERIFY(stop <= after.addDays(days).addSecs(secs));

    // When the dialog is refused, GetStopTime() returns false and leaves stop as it was.
    answerer->acceptTime = false;
    const QDateTime kept = stop;
    QVERIFY(!frame->GetStopTime(stop));
    QCOMPARE(stop, kept);
}

void TestTargetEntry::repeatByStyle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("stopInSecs");
    QTest::addColumn<bool>("repeat");
    // One-time never repeats. Timed repeats only before its stop time, and continuous repeats
    // whenever running. Neither repeats once stopped.
    QTest::newRow("one-time") << 0 << true << 60 << false;
    QTest::newRow("timed, before the stop time") << 1 << true << 60 << true;
    QTest::newRow("timed, stop time passed") << 1 << true << -1 << false;
    QTest::newRow("continuous") << 2 << true << 0 << true;
    QTest::newRow("continuous, stopped") << 2 << false << 0 << false;
    QTest::newRow("timed, stopped") << 1 << false << 60 << false;
}

void TestTargetEntry::repeatByStyle()
{
    QFETCH(int, style);
    QFETCH(bool, running);
    QFETCH(int, stopInSecs);
    QFETCH(bool, repeat);
    frame->ui->TraceStyleComboBox->setCurrentIndex(style);
    // For continuous rows the stop time is set but plays no part; -1 puts it one second in the
    // past.
    frame->stopTime = QDateTime::currentDateTime().addSecs(stopInSecs);
    if (running)
        frame->SetStateRunning();
    QCOMPARE(frame->IsNeedRepeatTrace(), repeat);
    // Each row ends stopped, so the next row's state depends only on that row.
    frame->SetStateStopped();
}

void TestTargetEntry::portEditedMark()
{
    QSpinBox *box = frame->ui->TargetPortSpinBox;
    // While loadingPorts is set, a change of value must not mark the port as edited.
    frame->portEdited = false;
    window->loadingPorts = true;
    // 33 or 34 is chosen so the new value always differs from the current one and the change
    // actually fires.
    box->setValue(box->value() == 33 ? 34 : 33);
    window->loadingPorts = false;
    QVERIFY(!frame->portEdited);
    // With loading over, the same kind of change marks the port as edited.
    box->setValue(box->value() + 1);
    QVERIFY(frame->portEdited);
}

// The private name service gets a hosts list holding only localhost. A failure that gives no
// reason is still recorded as "unknown", so initTestCase() skips every test.
int main(int argc, char **argv)
{
    // Before any thread exists: the namespaces apply to the whole process.
    if (!enterPrivateNameService("127.0.0.1 localhost\n", &isolationProblem) && isolationProblem.isEmpty())
        isolationProblem = QStringLiteral("unknown");
    // Created only after the name service is entered, because the namespaces apply to the whole
    // process.
    QApplication app(argc, argv);
    TestTargetEntry test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_targetentry.moc"
