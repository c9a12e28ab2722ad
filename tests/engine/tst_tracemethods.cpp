// What every trace method (TCP, UDP, ICMP echo, TCP multi-port) does
// alike, each a table over the methods: a real trace through a network of
// namespaces whose hops hold every packet a while, send times taken after
// the host's callbacks, and a stop from a callback.
#include "netnsnetwork.h"
#include "tracerun.h"
#include "velt.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace
{

// When each probe's EVT_SENT callback returned, in the order of sending.
std::vector<timeval> sentCallbackEnds;

// A host whose handler takes its time over each probe (a slow log, a busy
// window): the time spent must not count as network round trip.
void slowSentHandler(_velt_session_params *s, int code, void *param)
{
    EventRecorder::onEvent(s, code, param);
    if (code != EVT_SENT)
        return;
    usleep(3000);
    timeval end;
    gettimeofday(&end, nullptr);
    sentCallbackEnds.push_back(end);
}

// A calendar clock that is stepped by `step` seconds once the engine has
// read it `after` times; the monotonic clock stays the system's.
struct SteppedWallClock {
    long step = 0;
    int after = 0;
    int reads = 0;
    velt_clocks clocks{read, nullptr, this};

    static void read(timeval *now, void *self)
    {
        auto *c = static_cast<SteppedWallClock *>(self);
        gettimeofday(now, nullptr);
        if (++c->reads > c->after)
            now->tv_sec += c->step;
    }
};

// Runs the trace; its wall time in ms, or -1 when it could not run.
qint64 runTimed(NetworkTrace &t)
{
    QElapsedTimer timer;
    timer.start();
    return t.run() ? timer.elapsed() : -1;
}

void addMethodRows()
{
    QTest::addColumn<int>("protocol");
    for (const auto &[protocol, name] : TraceRun::methods())
        QTest::newRow(qPrintable(name)) << protocol;
}

} // namespace

class TestTraceMethods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NETNS_REQUIRED(); }

    // Latency on every hop: round trips are measured from send to capture,
    // and the report waits for the replies of the last probes, also when
    // the last TTL is open before any reply came (max_ttl at the target).
    void delayedPath_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("maxTtl");
        for (const auto &[protocol, name] : TraceRun::methods()) {
            QTest::newRow(qPrintable(name + ", ttls to spare")) << protocol << 8;
            QTest::newRow(qPrintable(name + ", max ttl at the target")) << protocol << 3;
        }
    }
    void delayedPath()
    {
        QFETCH(int, protocol);
        QFETCH(int, maxTtl);
        NetworkTrace t(2, protocol);
        VERIFY_NETWORK_UP(t.net);
        const int delayMs = 30;
        for (int node = 1; node <= t.net.targetNode(); ++node)
            QVERIFY2(t.net.delayIncoming(node, delayMs), qPrintable(t.net.error()));
        t.s->max_ttl = maxTtl;
        QVERIFY(t.run());

        const _velt_session_params *s = t.s;
        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(s->max_ttl, maxTtl);
        QCOMPARE(s->num_hops, 2);
        QCOMPARE(t.replier(2), t.net.targetAddress());
        for (int hop = 0; hop <= 2; ++hop) {
            // Every probe got its reply before the report: none was cut off.
            QVERIFY(s->hops[hop].sent >= s->min_probes);
            QCOMPARE(s->hops[hop].replies, s->hops[hop].sent);
            for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop) {
                const double rtt = timediff_ms(p->send_time.tv_sec, p->send_time.tv_usec,
                                               p->reply_time.tv_sec, p->reply_time.tv_usec);
                // A lower bound only: the packets were held that long.
                QVERIFY2(rtt >= delayMs * (hop + 1) - 1, qPrintable(QString::number(rtt)));
            }
        }
    }

    // A probe's send time is taken when it leaves, after the host's
    // callbacks about it, so round trips hold network time only.
    void sendTimeAfterCallbacks_data() { addMethodRows(); }
    void sendTimeAfterCallbacks()
    {
        QFETCH(int, protocol);
        NetworkTrace t(1, protocol);
        VERIFY_NETWORK_UP(t.net);
        t.s->verbosity = 2;
        t.s->resolve = 0;
        const std::string target = t.net.targetAddress().toStdString();
        t.s->target_text = target.c_str();
        sentCallbackEnds.clear();
        VeltInitializeCallbacks(EventRecorder::onError, slowSentHandler);
        QVERIFY(t.net.runIn(t.net.clientNode(), [&t]() { VeltExecute(t.s); }));
        EventRecorder::install();

        QVERIFY(t.recorder.has(EVT_DONE));
        std::vector<const trace_packet *> probes;
        for (const trace_packet *p = t.s->probes; p; p = p->next_probe)
            probes.insert(probes.begin(), p);
        QCOMPARE(probes.size(), sentCallbackEnds.size());
        for (size_t i = 0; i < probes.size(); ++i)
            QVERIFY2(timercmp(&probes[i]->send_time, &sentCallbackEnds[i], >=),
                     qPrintable(QString::number(i)));
    }

    // The calendar clock stepped an hour back or forward in the middle of
    // a trace: the trace neither stands still nor resends, and finds the
    // whole path as if nothing had happened.
    void calendarClockStep_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<long>("step");
        for (const auto &[protocol, name] : TraceRun::methods()) {
            QTest::newRow(qPrintable(name + ", back an hour")) << protocol << -3600L;
            QTest::newRow(qPrintable(name + ", forward an hour")) << protocol << 3600L;
        }
    }
    void calendarClockStep()
    {
        QFETCH(int, protocol);
        QFETCH(long, step);
        NetworkTrace t(2, protocol);
        VERIFY_NETWORK_UP(t.net);
        SteppedWallClock clock;
        clock.step = step;
        clock.after = 4;
        t.s->clocks = &clock.clocks;
        t.s->timeout_ms = 3000;
        t.s->min_probes = 1; // a probe resent early would show as a second one
        QVERIFY(t.run());

        QVERIFY(clock.reads > clock.after);
        VERIFY_WHOLE_PATH(t, t.net);
        for (int hop = 0; hop <= 2; ++hop)
            QCOMPARE(t.s->hops[hop].replies, t.s->hops[hop].sent);
        // No probe timed out early: each router got one probe, no more.
        for (int hop = 0; hop < 2; ++hop)
            QCOMPARE(t.s->hops[hop].sent, 1);
    }

    // The capture is ready: the first probe leaves before the capture loop
    // waits or reads anything (no dispatch, event 56, comes before it).
    void firstProbeAtOnce_data() { addMethodRows(); }
    void firstProbeAtOnce()
    {
        QFETCH(int, protocol);
        NetworkTrace t(1, protocol);
        VERIFY_NETWORK_UP(t.net);
        t.s->verbosity = 7;
        t.s->resolve = 0;
        QVERIFY(t.run());

        QVERIFY(t.recorder.has(EVT_DONE));
        const auto &events = t.recorder.events;
        const auto at = [&events](int code) {
            return std::find_if(events.begin(), events.end(), [code](const RecordedEvent &e) {
                       return e.code == code;
                   }) - events.begin();
        };
        QVERIFY(at(EVT_LEFT_DISPATCH) < long(events.size()));
        QVERIFY(at(EVT_TRACE_START) < at(EVT_SENT));
        QVERIFY2(at(EVT_SENT) < at(EVT_LEFT_DISPATCH), "a capture wait came before the first probe");
    }

    // Probes to TTLs beyond the target, opened before its reply came, whose
    // replies are lost: nothing waits for them (they are in no report), so
    // the trace ends long before their time-out.
    void lostRepliesBeyondThePathEnd_data() { addMethodRows(); }
    void lostRepliesBeyondThePathEnd()
    {
        QFETCH(int, protocol);
        NetworkTrace t(2, protocol);
        VERIFY_NETWORK_UP(t.net);
        // The target's answers take long enough for TTLs 4 and 5 to open,
        // and it drops every probe that would reach a hop beyond it.
        QVERIFY2(t.net.delayIncoming(t.net.targetNode(), 150), qPrintable(t.net.error()));
        QVERIFY(t.net.iptables(t.net.targetNode(), {"-A", "INPUT", "-m", "ttl", "--ttl-gt", "1", "-j", "DROP"}));
        t.s->timeout_ms = 6000;
        const qint64 elapsed = runTimed(t);
        QVERIFY(elapsed >= 0);

        VERIFY_WHOLE_PATH(t, t.net);
        QVERIFY2(t.s->hops[3].sent > 0, "no probe went beyond the target");
        QCOMPARE(t.s->hops[3].replies, 0);
        // Under the time-out with a wide margin; waiting for them would
        // take at least the time-out.
        QVERIFY2(elapsed < t.s->timeout_ms * 2 / 3, qPrintable(QString::number(elapsed)));
    }

    // The last probe to the target hop is lost: the trace waits for its
    // reply only a few round trips of that hop, not the whole time-out,
    // and the report counts it lost.
    void lostLastReply_data() { addMethodRows(); }
    void lostLastReply()
    {
        QFETCH(int, protocol);
        NetworkTrace t(2, protocol);
        VERIFY_NETWORK_UP(t.net);
        // Of the probes that reach the target as TTL 3, every second is lost.
        QVERIFY(t.net.iptables(t.net.targetNode(), {"-A", "INPUT", "-m", "ttl", "--ttl-eq", "1", "-m", "statistic",
                                                    "--mode", "nth", "--every", "2", "--packet", "1", "-j",
                                                    "DROP"}));
        t.s->timeout_ms = 6000;
        const qint64 elapsed = runTimed(t);
        QVERIFY(elapsed >= 0);

        QVERIFY(t.recorder.has(EVT_DONE));
        QCOMPARE(t.s->num_hops, 2);
        QCOMPARE(t.repliers(3), t.net.pathAddresses());
        const hop_info &end = t.s->hops[2];
        QVERIFY(end.sent >= 2);
        QCOMPARE(end.replies, (end.sent + 1) / 2);
        QVERIFY2(elapsed < t.s->timeout_ms * 2 / 3, qPrintable(QString::number(elapsed)));
    }

    // A negative status from a callback ends the run at once, without a
    // report; the probe stopped before it left is freed (the sanitizers
    // watch).
    void stopFromCallback_data() { addMethodRows(); }
    void stopFromCallback()
    {
        QFETCH(int, protocol);
        NetworkTrace t(1, protocol);
        VERIFY_NETWORK_UP(t.net);
        QVERIFY(t.net.iptables(t.net.targetNode(), {"-A", "INPUT", "-j", "DROP"}));
        t.s->verbosity = 2;
        t.s->max_ttl = 30;
        t.s->timeout_ms = 5000;
        t.recorder.stopAfterSent = 3;
        QVERIFY(t.run());
        QCOMPARE(t.s->status.load(), -1);
        QCOMPARE(t.recorder.count(EVT_SENT), 3);
        QCOMPARE(t.s->probes_sent, 2); // the third was stopped before it left
        QVERIFY(!t.recorder.has(EVT_REPORT_BEGIN));
        QVERIFY(!t.recorder.has(EVT_DONE));
    }
};

QTEST_GUILESS_MAIN(TestTraceMethods)
#include "tst_tracemethods.moc"
