#include "extractreportinfo.h"

#include "eventhandover.h"
#include "hopanomaly.h"
#include "rvtlogger.h"
#include "rvtrepmodel.h"
#include "velt.h"
#include "veltevents.h"

#include <arpa/inet.h>

namespace
{

QString dotted(struct in_addr address)
{
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

double roundTripMs(const trace_packet &p)
{
    return double(p.reply_time.tv_sec - p.send_time.tv_sec) * 1000.0 +
           double(p.reply_time.tv_usec - p.send_time.tv_usec) / 1000.0;
}

// The same three rules by which the engine's report marks a gateway; each
// later rule overrides the earlier. `next` is the entry after the hop (an
// empty one past the table's end).
int hopAnomaly(const _velt_session_params *s, int i, const hop_info &h, const hop_info &next, int silentRun,
               int lastHop)
{
    int anomaly = NoAnomaly;
    if (h.state == 0 && next.state == 1 && next.last_reply.tv_sec != 0)
        anomaly = StatefulFirewallAnomaly;
    if (h.state != 18 && next.state == 18 && s->num_hops == i + 1)
        anomaly = FlagFilterAnomaly;
    if ((h.flags & 1) && silentRun >= (lastHop - s->first_hop) / 2 && s->num_hops >= 4)
        anomaly = ReusedTtlAnomaly;
    return anomaly;
}

// TCP flags a probe was sent with (its template copy holds the header).
unsigned char probeFlags(const trace_packet &p)
{
    return p.packet[template_tcp_offset + 13];
}

// Whether an unanswered probe of an answering hop was lost. An adaptive
// trace tries a hop with FIN, SYN|ACK and SYN in turn until it answers: the
// probes of flags the hop never answered were filtered, not lost, and count
// nowhere. Only a probe sent with flags the hop did answer is loss.
bool lost(const _velt_session_params *s, const hop_info &h, const trace_packet &unanswered)
{
    const bool tcp = s->protocol == VeltProtocolTCP || s->protocol == VeltProtocolTCPMultiPort;
    if (!s->adaptive || !tcp)
        return true;
    for (const trace_packet *p = h.probes; p; p = p->next_in_hop)
        if (p->reply_time.tv_sec != 0 && probeFlags(*p) == probeFlags(unanswered))
            return true;
    return false;
}

} // namespace

int ExtractReportInfo(QObject *host, RVTRepModel *model, const _velt_session_params *s, int sessionId)
{
    if (host)
        postHandedOver(host, new BeginReportEvent(sessionId));

    // A trace may end (fatal error) before its hop table exists; the table
    // has hop_info_size entries whatever the counters say.
    const int firstHop = qBound(0, s->first_hop, int(hop_info_size) - 1);
    const int opened = s->hops ? qBound(0, s->hilength, int(hop_info_size)) : 0;
    int lastHop = s->num_hops != 0 || s->path_end_known ? s->num_hops : s->hilength - 1;
    lastHop = qBound(-1, lastHop, int(hop_info_size) - 1);

    model->firstTtl = firstHop;
    int result = -10;
    int silentRun = 0;
    const hop_info empty{};
    for (int i = firstHop; i < opened; ++i) {
        RVTLogger::WriteToLog(6, QStringLiteral("HopNo=%1").arg(i));
        const hop_info &h = s->hops[i];
        const hop_info &next = i + 1 < int(hop_info_size) ? s->hops[i + 1] : empty;
        const int anomaly = hopAnomaly(s, i, h, next, silentRun, lastHop);

        if (h.replies == 0) {
            model->AddInfoItem(i + 1, QString(), false, 0.0, NoAnomaly);
            ++silentRun;
            continue;
        }
        int answered = 0;
        for (const trace_packet *p = h.probes; p; p = p->next_in_hop) {
            RVTLogger::WriteToLog(6, QStringLiteral("CountByHop=%1").arg(answered));
            if (p->reply_time.tv_sec == 0) {
                // A probe lost at a hop that answered others is still a
                // probe: without it the hop's loss could only read 0 or 100.
                if (lost(s, h, *p))
                    model->AddInfoItem(i + 1, QString(), false, 0.0, anomaly);
                continue;
            }
            if (i <= lastHop)
                result = p->code;
            model->AddInfoItem(i + 1, dotted(p->replier), true, roundTripMs(*p), anomaly);
            ++answered;
        }
        silentRun = answered ? 0 : silentRun + 1;
    }

    model->lastHop = lastHop;
    model->targetAddress = dotted(s->target_addr);
    return result;
}
