// The end-of-trace event's status texts and the bounded log texts.
#include "eventcollector.h"
#include "velt.h"
#include "veltevents.h"

#include <QtTest>

// Each test posts through SendExitEvent or rvt_log_printf into an EventCollector and calls
// deliver() before reading window.events, types() or log().
class TestVeltEvents : public QObject
{
    Q_OBJECT

private slots:
    void exitStatus_data()
    {
        QTest::addColumn<int>("icmpCode");
        QTest::addColumn<int>("targetState");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("targetOpen");
        // For codes 0 to 15 the status is the table entry one past the code: code 0 reads
        // icmp_messages[1], code 3 reads [4], code 15 reads [16].
        QTest::newRow("net unreachable") << 0 << 1 << QString::fromLatin1(icmp_messages[1]) << false;
        QTest::newRow("port unreachable") << 3 << 0 << QString::fromLatin1(icmp_messages[4]) << false;
        QTest::newRow("precedence cutoff") << 15 << 0 << QString::fromLatin1(icmp_messages[16]) << false;
        // Code -1 means the target itself answered: a positive targetState, 1 or 2, reads as open,
        // while 0 and -1 read as closed.
        QTest::newRow("target open") << -1 << 1 << "TARGET OPEN" << true;
        QTest::newRow("target open twice") << -1 << 2 << "TARGET OPEN" << true;
        QTest::newRow("target closed") << -1 << 0 << "TARGET CLOSED" << false;
        QTest::newRow("target reset") << -1 << -1 << "TARGET CLOSED" << false;
        // Code -2 yields an empty status, whatever the target state.
        QTest::newRow("time exceeded") << -2 << 1 << "" << false;
        // Codes outside -2 to 15 get a text naming the code, so -10, -3 and the codes 16 and 17
        // just past the table all read "Unknown ICMP code N".
        QTest::newRow("nothing answered") << -10 << 1 << "Unknown ICMP code -10" << false;
        QTest::newRow("code 16") << 16 << 0 << "Unknown ICMP code 16" << false;
        QTest::newRow("code 17") << 17 << 0 << "Unknown ICMP code 17" << false;
        QTest::newRow("code -3") << -3 << 1 << "Unknown ICMP code -3" << false;
    }
    void exitStatus()
    {
        QFETCH(int, icmpCode);
        QFETCH(int, targetState);
        EventCollector window;
        // Error 0 with a null error text: the event must still echo session 42 and the protocol,
        // and leave errorText empty.
        SendExitEvent(&window, 42, 0, nullptr, icmpCode, targetState, VeltProtocolUDP);
        window.deliver();
        QCOMPARE(window.types(), QList<int>{VeltExitEventType});
        // Reading exit is valid here only because types() just showed the single event is an exit
        // event.
        const VeltExitEvent &e = window.events[0].exit;
        QTEST(e.status, "status");
        QTEST(e.targetOpen, "targetOpen");
        QCOMPARE(e.icmpCode, icmpCode);
        QCOMPARE(e.err, 0);
        QVERIFY(e.errorText.isEmpty());
        QCOMPARE(e.protocol, int(VeltProtocolUDP));
        QCOMPARE(e.sessionId, 42);
    }

    void exitCarriesError()
    {
        EventCollector window;
        // A message that looks like arg() placeholders stays as it is.
        SendExitEvent(&window, 7, ERR_CAPTURE_OPEN, "eth9: %3 %1 no such device", -10, 0, VeltProtocolTCP);
        window.deliver();
        const VeltExitEvent &e = window.events.at(0).exit;
        QCOMPARE(e.err, int(ERR_CAPTURE_OPEN));
        // The %3 and %1 come back verbatim and in their first order.
        QCOMPARE(e.errorText, QString("eth9: %3 %1 no such device"));
        // An error does not change the status: code -10 still gives the unknown-code text.
        QCOMPARE(e.status, QString("Unknown ICMP code -10"));
        QCOMPARE(e.sessionId, 7);
    }

    void logTextBounds_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("posted");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("1023 whole") << 1023 << 1023;
        // At most 1023 characters are posted: 1024 or more is cut to 1023, while shorter text, the
        // empty one included, passes whole.
        QTest::newRow("1024 cut") << 1024 << 1023;
        QTest::newRow("5000 cut") << 5000 << 1023;
    }
    void logTextBounds()
    {
        QFETCH(int, length);
        EventCollector window;
        const QByteArray text(length, 'x');
        rvt_log_printf(&window, RVTWarning, "%s", text.constData());
        window.deliver();
        QCOMPARE(window.events.size(), 1);
        // Cast because QString::size() is qsizetype while the column is int.
        QTEST(int(window.events[0].text.size()), "posted");
        QCOMPARE(window.events[0].severity, int(RVTWarning));
        // Texts posted outside an engine thread belong to no trace.
        QCOMPARE(window.events[0].sessionId, 0);
    }

    void cutNeverSplitsACharacter()
    {
        EventCollector window;
        // 1022 bytes, then "é" (two bytes) would end at byte 1024.
        const QByteArray text = QByteArray(1022, 'a') + "\xc3\xa9" + "tail";
        // 1022 'a' plus the two bytes of é would need 1024 bytes, one past the limit, so the cut
        // drops the whole character and the tail after it, leaving 1022 characters.
        rvt_log_printf(&window, RVTEngineText, "%s", text.constData());
        window.deliver();
        QCOMPARE(window.events.at(0).text, QString(1022, 'a'));
    }

    void formatsPrintfStyle()
    {
        EventCollector window;
        // %2d pads 7 to " 7", %.1f turns 12.25 into "12.2", and %% gives a single '%', with the
        // newline kept.
        rvt_log_printf(&window, RVTEngineText, "%2d %s %.1f%%\n", 7, "hop", 12.25);
        window.deliver();
        QCOMPARE(window.log(), QString(" 7 hop 12.2%\n"));
    }
};

QTEST_GUILESS_MAIN(TestVeltEvents)
#include "tst_veltevents.moc"
