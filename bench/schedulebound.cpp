/*
 * Finds how soon the scheduler could end a trace if each reply came exactly one given round trip
 * after its probe. A simulated clock, stepped 10 us at a time, drives velt_schedule with hooks
 * that record probes and queue their replies instead of sending packets. Each loop pass delivers
 * the due replies, lets the scheduler act, then advances both clocks. The run ends when the
 * complete or finish hook marks it done, or after 60 simulated seconds, which yields -1.
 */
#include "schedulebound.h"
#include "probes.h"
#include "replies.h"
#include "scheduler.h"
#include "velt.h"

#include <cstdlib>
#include <map>
#include <pcap/pcap.h>

namespace
{

// Time step of the simulated clock: finer than any pacing the rules set.
constexpr long step_us = 10;
// Simulated time after which the loop stops and the bound is reported as -1.
constexpr long give_up_us = 60L * 1000 * 1000;

struct Simulation {
    timeval wall{1700000000, 0};
    timeval monotonic{1000, 0};
    velt_clocks clocks{readClock, readMonotonic, this};
    long nowUs = 0;
    std::vector<double> roundTrips;
    int targetHop = 0;
    // A multimap because several probes can fall due in the same microsecond; its order keeps the
    // earliest reply at begin().
    std::multimap<long, trace_packet *> arrivals; // reply time (us) -> probe
    bool done = false;

    static Simulation *of(_velt_session_params *s) { return static_cast<Simulation *>(s->host); }
    static void readClock(timeval *now, void *self) { *now = static_cast<Simulation *>(self)->wall; }
    static void readMonotonic(timeval *now, void *self) { *now = static_cast<Simulation *>(self)->monotonic; }

    void advance(long us)
    {
        nowUs += us;
        // Both clocks move together and carry into seconds: 999995 us plus a 10 us step gives one
        // more second and 5 us.
        for (timeval *t : {&wall, &monotonic}) {
            t->tv_usec += us;
            t->tv_sec += t->tv_usec / 1000000;
            t->tv_usec %= 1000000;
        }
    }

    // Example: roundTrips {1.0, -1, 2.0} and targetHop 2 give 1.0 for hop 0, -1 (no reply) for hop
    // 1, and 2.0 for hop 2 and for any hop past it.
    double roundTrip(int hop) const
    {
        if (hop < int(roundTrips.size()) && roundTrips[hop] >= 0)
            return roundTrips[hop];
        // Beyond the measured TTLs the target answers, as far away as ever.
        return hop > targetHop && targetHop < int(roundTrips.size()) ? roundTrips[targetHop] : -1;
    }

    static void send(_velt_session_params *s, int hop)
    {
        Simulation *sim = of(s);
        trace_packet *probe = velt_new_probe(s);
        velt_stamp_send(s);
        velt_record_probe(s, probe, hop);
        const double rtt = sim->roundTrip(hop);
        // A negative round trip queues no reply, so only the scheduler's timeout closes that
        // probe.
        if (rtt >= 0)
            sim->arrivals.emplace(sim->nowUs + long(rtt * 1000), probe);
    }
    static VeltExhausted exhausted(_velt_session_params *, int) { return VeltGiveUp; }
    static void finish(_velt_session_params *s) { of(s)->done = true; }
    // What the report needs: every opened TTL topped up to min_probes, and
    // the replies of the reported TTLs in.
    static int complete(_velt_session_params *s)
    {
        // A nonzero top-up means probes were just sent, so the trace cannot be complete yet.
        if (velt_top_up(s, send))
            return 0;
        const int last = s->path_end_known ? s->num_hops : s->hilength - 1;
        // Any reply still in flight for a reported TTL keeps the trace open.
        for (const auto &arrival : of(s)->arrivals)
            if (arrival.second->hop <= last)
                return 0;
        of(s)->done = true;
        return 1;
    }

    void deliverDue(_velt_session_params *s)
    {
        // Setting sched_read_until to the current monotonic time makes each delivered reply count
        // as read at the moment it arrives.
        s->sched_read_until = monotonic; // a reply is read the moment it comes
        while (!arrivals.empty() && arrivals.begin()->first <= nowUs) {
            trace_packet *probe = arrivals.begin()->second;
            arrivals.erase(arrivals.begin());
            pcap_pkthdr header{};
            header.ts = wall;
            velt_take_capture_time(s, &header);
            const struct in_addr replier {
                htonl(0x0a000001u + unsigned(probe->hop))
            };
            // The replier address grows with the hop. The last argument sets replies from
            // targetHop onward apart from those of earlier hops.
            velt_record_reply(s, probe, replier, probe->hop >= targetHop ? -1 : -2);
        }
    }
};

void silent(_velt_session_params *, int, void *) {}

} // namespace

double scheduleLowerBoundMs(const _velt_session_params *settings, const std::vector<double> &roundTrips,
                            int targetHop)
{
    // The global handlers are saved and silenced so that the simulated session reports nothing;
    // they are set again before returning.
    const VeltCallback event = VeltEvtHandler.load(), error = VeltErrHandler.load();
    VeltInitializeCallbacks(silent, silent);
    Simulation sim;
    sim.roundTrips = roundTrips;
    sim.targetHop = targetHop;
    _velt_session_params *s = VeltSessionOpen();
    s->protocol = settings->protocol;
    // scatter_ms keeps its opening value: the settings' has run a trace.
    s->timeout_ms = settings->timeout_ms;
    s->min_probes = settings->min_probes;
    s->max_probes = settings->max_probes;
    s->ahead_limit = settings->ahead_limit;
    s->max_ttl = settings->max_ttl;
    s->quiet = 1;
    s->host = &sim;
    s->clocks = &sim.clocks;
    s->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));

    static const velt_scheduler_hooks hooks = {
        Simulation::send, Simulation::send, Simulation::exhausted, Simulation::complete,
        Simulation::finish, nullptr, nullptr,
    };
    while (!sim.done && sim.nowUs < give_up_us) {
        sim.deliverDue(s);
        velt_schedule(s, &hooks);
        if (!sim.done)
            sim.advance(step_us);
    }
    VeltSessionClose(s);
    VeltInitializeCallbacks(error, event);
    return sim.done ? sim.nowUs / 1000.0 : -1;
}
