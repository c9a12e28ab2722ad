// The scheduler's time arithmetic on clocks of the test's own: pacing,
// time-outs and the round-trip mean while the calendar clock is stepped an
// hour back or forward in the middle of a trace (NTP, a resume from
// suspend), as the monotonic clock runs on undisturbed.
#include "ownedsession.h"
#include "probes.h"
#include "replies.h"
#include "scheduler.h"
#include "veltclock.h"

#include <QtTest>

#include <cstdlib>
#include <pcap/pcap.h>
#include <vector>

namespace
{

struct FakeClocks {
    timeval wall{1700000000, 0};
    timeval monotonic{5000, 0};
    velt_clocks clocks{readWall, readMonotonic, this};

    static void add(timeval &t, long ms)
    {
        long usec = t.tv_usec + (ms % 1000) * 1000;
        t.tv_sec += ms / 1000 + usec / 1000000;
        t.tv_usec = usec % 1000000;
        if (t.tv_usec < 0) {
            t.tv_usec += 1000000;
            t.tv_sec--;
        }
    }
    // Time passes: both clocks move on.
    void pass(long ms)
    {
        add(wall, ms);
        add(monotonic, ms);
    }
    // The calendar clock alone is set to another time.
    void stepWall(long seconds) { wall.tv_sec += seconds; }

    static void readWall(timeval *now, void *self) { *now = static_cast<FakeClocks *>(self)->wall; }
    static void readMonotonic(timeval *now, void *self) { *now = static_cast<FakeClocks *>(self)->monotonic; }
};

// A session whose probes go nowhere: the hooks record them the way the
// engines do (stamp, then file), without a socket.
struct ScheduledSession : OwnedSession {
    FakeClocks clock;
    std::vector<int> sent; // hop index of each probe, in order

    ScheduledSession()
    {
        s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        s->clocks = &clock.clocks;
        s->host = this;
        s->quiet = 1;
        s->timeout_ms = 800;
        s->scatter_ms = 20;
        VeltInitializeCallbacks(ignore, ignore);
    }

    static void ignore(_velt_session_params *, int, void *) {}
    static void send(_velt_session_params *s, int hop)
    {
        trace_packet *probe = velt_new_probe(s);
        velt_stamp_send(s);
        velt_record_probe(s, probe, hop);
        static_cast<ScheduledSession *>(s->host)->sent.push_back(hop);
    }
    static VeltExhausted exhausted(_velt_session_params *, int) { return VeltGiveUp; }
    static int complete(_velt_session_params *s)
    {
        static_cast<ScheduledSession *>(s->host)->completed++;
        return 0;
    }
    int completed = 0; // passes that found the path known
    static void finish(_velt_session_params *) {}

    // One pass after `ms` of time.
    int passAfter(long ms)
    {
        static const velt_scheduler_hooks hooks = {send, send, exhausted, complete, finish, nullptr, nullptr};
        clock.pass(ms);
        s->sched_read_until = clock.monotonic; // every reply so far is in
        return velt_schedule(s, &hooks);
    }

    // A reply (time-exceeded unless `code` says otherwise) for the newest
    // probe of `hop`, captured now.
    void reply(int hop, int code = -2)
    {
        pcap_pkthdr header{};
        header.ts = clock.wall;
        velt_take_capture_time(s, &header);
        struct in_addr router {
            htonl(0x0a000001u + unsigned(hop))
        };
        velt_record_reply(s, s->hops[hop].probes, router, code);
    }
};

} // namespace

class TestScheduler : public QObject
{
    Q_OBJECT

private slots:
    // A step back: the probes sent before it still time out after
    // timeout_ms and are sent again; the trace does not stand still for
    // the hour the calendar went back.
    void wallClockStepsBack()
    {
        ScheduledSession t;
        t.passAfter(0);
        t.passAfter(30);
        QCOMPARE(t.sent, (std::vector<int>{0, 1}));
        t.clock.stepWall(-3600);
        t.passAfter(900);
        QCOMPARE(t.sent, (std::vector<int>{0, 1, 0}));
        t.passAfter(30);
        QCOMPARE(t.sent, (std::vector<int>{0, 1, 0, 1}));
    }

    // A step forward: the probes in flight have not waited an hour; the
    // next TTL opens as it would have, and nothing is resent.
    void wallClockStepsForward()
    {
        ScheduledSession t;
        t.passAfter(0);
        t.passAfter(30);
        t.clock.stepWall(3600);
        t.passAfter(30);
        QCOMPARE(t.sent, (std::vector<int>{0, 1, 2}));
        t.passAfter(30);
        QCOMPARE(t.sent, (std::vector<int>{0, 1, 2, 3}));
        QCOMPARE(t.s->hops[0].sent, 1);
    }

    // A step between a probe and its reply: the pacing follows the time
    // that really passed, instead of waiting minutes between probes.
    void stepBetweenProbeAndReply_data()
    {
        QTest::addColumn<long>("step");
        QTest::newRow("back an hour") << -3600L;
        QTest::newRow("forward an hour") << 3600L;
    }
    void stepBetweenProbeAndReply()
    {
        QFETCH(long, step);
        ScheduledSession t;
        t.passAfter(0);
        t.clock.stepWall(step);
        t.clock.pass(5);
        t.reply(0);
        QVERIFY2(t.s->scatter_ms > 0 && t.s->scatter_ms <= 20, qPrintable(QString::number(t.s->scatter_ms)));
        t.passAfter(20);
        QCOMPARE(t.sent, (std::vector<int>{0, 1}));
    }

    // The work-ahead limit: with ahead_limit TTLs waiting for replies no
    // further TTL opens; with one fewer waiting, the next one does.
    void aheadLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("5 (default)") << 5;
    }
    void aheadLimit()
    {
        QFETCH(int, limit);
        ScheduledSession t;
        t.s->ahead_limit = limit;
        for (int i = 0; i < limit; ++i)
            t.passAfter(30);
        QCOMPARE(int(t.sent.size()), limit);
        t.passAfter(30);
        t.passAfter(30);
        QCOMPARE(int(t.sent.size()), limit);
        t.reply(0);
        t.passAfter(100); // past the pacing the reply set
        QCOMPARE(int(t.sent.size()), limit + 1);
        QCOMPARE(t.sent.back(), limit);
    }

    // The target answered at hop 2 while TTLs 4 and 5 were out: the path
    // is known at once; their replies appear in no report, so nothing
    // waits for them or probes them again.
    void nothingWaitsBeyondThePathEnd()
    {
        ScheduledSession t;
        for (int i = 0; i < 5; ++i)
            t.passAfter(30);
        t.reply(0);
        t.reply(1);
        t.reply(2, -1);
        QCOMPARE(t.s->num_hops, 2);
        t.passAfter(60); // past the pacing the replies set
        QCOMPARE(t.completed, 1);
        t.passAfter(900); // past the time-out of hops 3 and 4
        QCOMPARE(t.sent, (std::vector<int>{0, 1, 2, 3, 4}));
    }

    // How long a reply may still come: a probe to a TTL that answered
    // before waits three of its round trips and a margin, one to a silent
    // TTL the whole time-out, one beyond the end of the path not at all.
    void plausibleReplyTime()
    {
        ScheduledSession t;
        t.passAfter(30); // hop 0
        t.clock.pass(10);
        t.reply(0); // round trip 10 ms
        t.passAfter(30); // hop 1
        t.passAfter(30); // hop 2
        t.reply(2, -1);
        ScheduledSession::send(t.s, 0); // the second probe of each
        ScheduledSession::send(t.s, 1);
        const trace_packet *second0 = t.s->hops[0].probes, *second1 = t.s->hops[1].probes;
        QCOMPARE(velt_reply_time_left(t.s, second0, t.s->hops[0]), 80.0);
        QCOMPARE(velt_reply_time_left(t.s, second1, t.s->hops[1]), 800.0);
        QVERIFY(velt_replies_due(t.s));
        t.clock.pass(100);
        t.passAfter(0);
        QCOMPARE(velt_reply_time_left(t.s, second0, t.s->hops[0]), -20.0);
        QVERIFY(velt_replies_due(t.s)); // hop 1 still may answer
        t.reply(1); // round trip 100 ms: its first probe may still answer
        QVERIFY(velt_replies_due(t.s));
        t.passAfter(400);
        QVERIFY(!velt_replies_due(t.s));
        ScheduledSession::send(t.s, 3); // beyond the path end
        QVERIFY(!velt_replies_due(t.s));
    }

    // An engine too busy to read the capture for a while: the replies may
    // be waiting there, so only the time up to the last read counts.
    void waitCountsUpToTheLastRead()
    {
        ScheduledSession t;
        t.passAfter(30);
        t.clock.pass(10);
        t.reply(0); // round trip 10 ms
        ScheduledSession::send(t.s, 0);
        const trace_packet *second = t.s->hops[0].probes;
        t.s->sched_read_until = t.clock.monotonic;
        t.clock.pass(200);
        velt_monotonic_time(t.s, &t.s->sched_now);
        QCOMPARE(velt_reply_time_left(t.s, second, t.s->hops[0]), 80.0);
        t.s->sched_read_until = t.s->sched_now;
        QCOMPARE(velt_reply_time_left(t.s, second, t.s->hops[0]), -120.0);
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
