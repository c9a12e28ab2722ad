// Records what an engine run reports through the callbacks: every event and
// error code with the integer parameters that matter to the tests. One
// recorder per session, reached through the session's `host` pointer.
#pragma once

#include "velt.h"

#include <arpa/inet.h>
#include <atomic>
#include <string>
#include <vector>

struct RecordedEvent {
    int code = 0;
    // Parameters: EVT_HOP, EVT_REPORT_HEADER, EVT_NO_TARGET_REPLY, EVT_GIVING_UP:
    // a; EVT_NEGLECTED: a, b; EVT_SENT: TTL, flags; EVT_PACKET_INFO: last
    // byte of prev_replier and of the probe's replier (-1 unanswered);
    // EVT_RCVD_TCP, EVT_RCVD_ICMP_TCP, EVT_RCVD_ICMP_UDP: the source port of
    // the (quoted) header.
    int a = 0, b = 0;
    uint32_t asn = 0;    // EVT_PACKET_INFO
    std::string netname; // EVT_PACKET_INFO
};

struct EventRecorder {
    std::vector<RecordedEvent> events;
    std::vector<int> errors;
    int stopAfterSent = -1; // set status -1 after this many EVT_SENT
    // EVT_SENT so far, for a thread that waits for the probes to be out.
    std::atomic<int> sent{0};

    int count(int code) const
    {
        int n = 0;
        for (const RecordedEvent &e : events)
            n += e.code == code;
        return n;
    }
    bool has(int code) const { return count(code) > 0; }
    const RecordedEvent *first(int code) const
    {
        for (const RecordedEvent &e : events)
            if (e.code == code)
                return &e;
        return nullptr;
    }
    std::vector<RecordedEvent> all(int code) const
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent &e : events)
            if (e.code == code)
                out.push_back(e);
        return out;
    }

    static void onEvent(_velt_session_params *s, int code, void *param)
    {
        auto *r = static_cast<EventRecorder *>(s->host);
        if (!r)
            return;
        RecordedEvent e;
        e.code = code;
        const int *ints = static_cast<const int *>(param);
        switch (code) {
        case EVT_HOP:
        case EVT_REPORT_HEADER:
        case EVT_NO_TARGET_REPLY:
        case EVT_GIVING_UP: e.a = *ints; break;
        case EVT_NEGLECTED:
            e.a = ints[0];
            e.b = ints[1];
            break;
        case EVT_SENT: {
            const auto *sent = static_cast<const velt_sent_info *>(param);
            e.a = sent->ttl;
            e.b = sent->flags;
            r->sent.fetch_add(1);
            if (r->stopAfterSent >= 0 && r->count(EVT_SENT) + 1 >= r->stopAfterSent)
                s->status = -1;
            break;
        }
        case EVT_PACKET_INFO: {
            const auto *info = static_cast<const _packetinfoevtparam *>(param);
            e.a = int(ntohl(info->prev_replier.s_addr) & 0xff);
            e.b = info->probe->reply_time.tv_sec ? int(ntohl(info->probe->replier.s_addr) & 0xff) : -1;
            e.asn = info->asn;
            e.netname = info->netname ? info->netname : "";
            break;
        }
        case EVT_RCVD_TCP:
        case EVT_RCVD_ICMP_TCP:
        case EVT_RCVD_ICMP_UDP: {
            const auto *header = static_cast<const unsigned char *>(param);
            e.a = header[0] << 8 | header[1];
            break;
        }
        default: break;
        }
        r->events.push_back(e);
    }
    static void onError(_velt_session_params *s, int code, void *)
    {
        auto *r = static_cast<EventRecorder *>(s->host);
        if (r)
            r->errors.push_back(code);
        if (const int status = velt_fatal_status(code))
            s->status = status;
    }
    static void install() { VeltInitializeCallbacks(onError, onEvent); }
};
