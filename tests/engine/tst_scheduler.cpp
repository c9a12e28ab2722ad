// The scheduler's time arithmetic on clocks of the test's own: pacing,
// time-outs and the round-trip mean while the calendar clock is stepped an
// hour back or forward in the middle of a trace (NTP, a resume from
// suspend), as the monotonic clock runs on undisturbed.
#include "ownedsession.h"
#include "probes.h"
#include "replies.h"
#include "scheduler.h"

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
    static int complete(_velt_session_params *) { return 0; }
    static void finish(_velt_session_params *) {}

    // One pass after `ms` of time.
    int passAfter(long ms)
    {
        static const velt_scheduler_hooks hooks = {send, send, exhausted, complete, finish, nullptr, nullptr};
        clock.pass(ms);
        return velt_schedule(s, &hooks);
    }

    // A time-exceeded for the newest probe of `hop`, captured now.
    void reply(int hop)
    {
        pcap_pkthdr header{};
        header.ts = clock.wall;
        velt_take_capture_time(s, &header);
        struct in_addr router {
            htonl(0x0a000001u + unsigned(hop))
        };
        velt_record_reply(s, s->hops[hop].probes, router, -2);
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
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
