/*
 * Turns a finished engine session into a series of helper messages and rebuilds one in the
 * window's session from them. The encoder sends the summary and hop table first, then the probes
 * in batches, oldest first, then each hop list as positions among those probes rather than
 * pointers, then the end code. The reader depends on that order: a probe with a hop needs the hop
 * table already read, and a list can only name probes already read. The reader's m_probes index
 * equals the encoder's place for each probe, which is how lists are relinked.
 */
#include "probewire.h"

#include "tracerelay.h"
#include "velt.h"
#include "wirebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>
#include <unordered_map>

namespace
{

// Both sides cap a probes message at this many; the reader refuses a larger count before
// allocating any probe.
constexpr size_t probesPerBatch = 256;
// A longer hop list goes out as several list messages for the same entry, and the reader appends
// each one at that entry's tail.
constexpr size_t membersPerList = 4096;
// Cap on the text of a text or end message when it is read.
constexpr size_t longestText = 64 * 1024;

void putTime(WireWriter &w, const struct timeval &t)
{
    // Both fields go out as 64 bits whatever the widths of time_t and suseconds_t.
    w.put<int64_t>(t.tv_sec);
    w.put<int64_t>(t.tv_usec);
}

struct timeval getTime(WireReader &r)
{
    struct timeval t {};
    t.tv_sec = time_t(r.get<int64_t>());
    t.tv_usec = suseconds_t(r.get<int64_t>());
    return t;
}

// Only what the window reads of a finished trace: its summary, the report
// extraction's fields and the end of the hop entries.
void putSummary(WireWriter &w, const _velt_session_params *s)
{
    // The twelve fields must appear in the same order as in getSummary, or every later field is
    // read into the wrong member.
    for (int field : {s->protocol, s->adaptive, s->sport, s->dport, s->local_time, s->target_state, s->num_hops,
                      s->path_end_known, s->first_hop, s->hilength, s->replies, s->probes_sent})
        w.put<int32_t>(field);
    w.put<uint32_t>(s->local_addr.s_addr);
    w.put<uint32_t>(s->target_addr.s_addr);
    putTime(w, s->start_time);
    putTime(w, s->probe_end_time);
    w.putText(s->device ? s->device : "");
}

bool getSummary(WireReader &r, _velt_session_params *s)
{
    for (int *field : {&s->protocol, &s->adaptive, &s->sport, &s->dport, &s->local_time, &s->target_state,
                       &s->num_hops, &s->path_end_known, &s->first_hop, &s->hilength, &s->replies, &s->probes_sent})
        *field = r.get<int32_t>();
    s->local_addr.s_addr = r.get<uint32_t>();
    s->target_addr.s_addr = r.get<uint32_t>();
    s->start_time = getTime(r);
    s->probe_end_time = getTime(r);
    // r.ok() is checked only once, after every read, so a short message fails here even if an
    // earlier field ran out.
    const std::string device = r.getText(max_net_dev_input + 64);
    if (!r.ok())
        return false;
    // The session's previous device text is freed and replaced; a failed strdup leaves it null and
    // fails the read.
    free(s->device);
    s->device = strdup(device.c_str());
    return s->device != nullptr;
}

void putHop(WireWriter &w, const hop_info &h)
{
    w.put<int32_t>(h.sent_in_state);
    w.put<int32_t>(h.sent);
    w.put<int32_t>(h.replies);
    putTime(w, h.last_send);
    putTime(w, h.last_reply);
    w.put<uint16_t>(h.state);
    w.put<uint16_t>(h.flags);
}

void getHop(WireReader &r, hop_info *h)
{
    h->sent_in_state = r.get<int32_t>();
    h->sent = r.get<int32_t>();
    h->replies = r.get<int32_t>();
    h->last_send = getTime(r);
    h->last_reply = getTime(r);
    h->state = r.get<uint16_t>();
    h->flags = r.get<uint16_t>();
}

void putProbe(WireWriter &w, const trace_packet &p)
{
    w.put<int32_t>(p.code);
    w.put<int32_t>(p.path_end);
    w.put<int16_t>(p.hop);
    w.put<uint32_t>(p.key);
    putTime(w, p.send_time);
    putTime(w, p.reply_time);
    w.put<uint32_t>(p.replier.s_addr);
    // The raw packet bytes go out unchanged; getProbe reads back exactly sizeof packet bytes, one
    // at a time.
    w.bytes.append(reinterpret_cast<const char *>(p.packet), sizeof p.packet);
}

bool getProbe(WireReader &r, trace_packet *p)
{
    p->code = r.get<int32_t>();
    p->path_end = r.get<int32_t>();
    p->hop = r.get<int16_t>();
    p->key = r.get<uint32_t>();
    p->send_time = getTime(r);
    p->reply_time = getTime(r);
    p->replier.s_addr = r.get<uint32_t>();
    for (unsigned char &byte : p->packet)
        byte = r.get<unsigned char>();
    // Hop -1 is accepted as a probe tied to no hop entry; any hop at or above hop_info_size would
    // index past the hop table.
    return r.ok() && p->hop >= -1 && p->hop < hop_info_size;
}

// Every hop list, as the places of its members among the probes in the
// order they travel (oldest first), newest member first like the list.
void putLists(const _velt_session_params *s, const std::vector<const trace_packet *> &newestFirst,
              std::vector<std::string> *messages)
{
    // Maps each probe to its position in travel order. With newest first A, B, C, A gets 2, B 1
    // and C 0, matching the order the reader receives them in.
    std::unordered_map<const trace_packet *, uint32_t> place;
    place.reserve(newestFirst.size());
    for (size_t i = 0; i < newestFirst.size(); ++i)
        place.emplace(newestFirst[i], uint32_t(newestFirst.size() - 1 - i));
    std::vector<uint32_t> members;
    for (int entry = 0; entry < hop_info_size; ++entry) {
        members.clear();
        for (const trace_packet *p = s->hops[entry].probes; p; p = p->next_in_hop) {
            const auto found = place.find(p);
            // A list member that is not on the session's probe list has no position and is left
            // out.
            if (found != place.end())
                members.push_back(found->second);
        }
        for (size_t first = 0; first < members.size(); first += membersPerList) {
            const size_t count = std::min(membersPerList, members.size() - first);
            WireWriter list(ProbeListMessage);
            list.put<uint16_t>(uint16_t(entry));
            list.put<uint32_t>(uint32_t(count));
            for (size_t i = first; i < first + count; ++i)
                list.put<uint32_t>(members[i]);
            messages->push_back(list.bytes);
        }
    }
}

} // namespace

std::vector<std::string> probe_encode_record(const _velt_session_params *s, int code, const char *message)
{
    std::vector<std::string> messages;
    WireWriter record(ProbeRecordMessage);
    putSummary(record, s);
    // Flag byte saying whether the hop table follows; without it, the reader leaves its hop table
    // alone.
    record.put<uint8_t>(s->hops ? 1 : 0);
    for (int i = 0; s->hops && i < hop_info_size; ++i)
        putHop(record, s->hops[i]);
    messages.push_back(record.bytes);

    // The session's list is newest first; the window rebuilds it by putting
    // each probe in front, so they travel oldest first.
    std::vector<const trace_packet *> probes;
    for (const trace_packet *p = s->probes; p; p = p->next_probe)
        probes.push_back(p);
    // Walks from the oldest end. With 300 probes the first batch holds indices 299 down to 44 (256
    // probes) and the second holds 43 down to 0.
    for (size_t first = probes.size(); first > 0;) {
        WireWriter batch(ProbeProbesMessage);
        const size_t count = first < probesPerBatch ? first : probesPerBatch;
        batch.put<uint32_t>(uint32_t(count));
        for (size_t i = 0; i < count; ++i)
            putProbe(batch, *probes[--first]);
        messages.push_back(batch.bytes);
    }
    // Lists are sent only with a hop table, since readList refuses any list when the session has
    // none.
    if (s->hops)
        putLists(s, probes, &messages);

    WireWriter end(ProbeEndMessage);
    end.put<int32_t>(code);
    // The flag keeps a null message apart from an empty one; the text is always written so the
    // layout stays fixed.
    end.put<uint8_t>(message ? 1 : 0);
    end.putText(message ? message : "");
    messages.push_back(end.bytes);
    return messages;
}

bool ProbeRecordReader::readRecord(const std::string &message)
{
    WireReader r(message.data(), message.size());
    // Skips the kind byte that read() has already dispatched on.
    r.get<char>();
    if (!getSummary(r, m_session))
        return false;
    if (r.get<uint8_t>() != 0) {
        // An existing hop table is reused; every entry is then overwritten from the message.
        if (!m_session->hops)
            m_session->hops = static_cast<hop_info *>(calloc(hop_info_size, sizeof(hop_info)));
        if (!m_session->hops)
            return false;
        for (int i = 0; i < hop_info_size; ++i)
            getHop(r, &m_session->hops[i]);
    }
    // atEnd also refuses trailing bytes, so the message length must match the layout exactly.
    return r.atEnd();
}

bool ProbeRecordReader::readProbes(const std::string &message)
{
    WireReader r(message.data(), message.size());
    r.get<char>();
    const uint32_t count = r.get<uint32_t>();
    if (!r.ok() || count > probesPerBatch)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto *p = static_cast<trace_packet *>(calloc(1, sizeof(trace_packet)));
        if (!p)
            return false;
        // A probe naming a hop needs the hop table, so the record message must come before any
        // probes.
        if (!getProbe(r, p) || (p->hop >= 0 && !m_session->hops)) {
            free(p);
            return false;
        }
        // Pushing each probe to the front makes the session list newest first again, because
        // batches arrive oldest first.
        p->next_probe = m_session->probes;
        m_session->probes = p;
        m_probes.push_back(p);
        m_listed.push_back(false);
    }
    return r.atEnd();
}

bool ProbeRecordReader::readList(const std::string &message)
{
    WireReader r(message.data(), message.size());
    r.get<char>();
    const uint16_t entry = r.get<uint16_t>();
    const uint32_t count = r.get<uint32_t>();
    // Exactly four bytes must remain for each member, so a count that disagrees with the message
    // length is refused before anything is marked.
    if (!r.ok() || !m_session->hops || entry >= hop_info_size || count > membersPerList ||
        r.left() != size_t(count) * sizeof(uint32_t))
        return false;
    // Every member is a probe already read and in no list yet (so no list
    // can ever loop); the list is linked only when all of them are.
    std::vector<uint32_t> members(count);
    for (uint32_t i = 0; i < count; ++i) {
        members[i] = r.get<uint32_t>();
        // A repeat within the same message also fails here, because its first copy is already
        // marked.
        if (members[i] >= m_probes.size() || m_listed[members[i]]) {
            // Unmarks the members this message marked, leaving m_listed as it was before the
            // message.
            while (i > 0)
                m_listed[members[--i]] = false;
            return false;
        }
        m_listed[members[i]] = true;
    }
    // Sized on the first list message, one tail slot per hop entry.
    if (m_listEnds.empty())
        m_listEnds.assign(hop_info_size, nullptr);
    trace_packet *&end = m_listEnds[entry];
    // The first time an entry is touched, its tail is found by walking whatever list the session's
    // entry already holds.
    if (!end)
        for (end = m_session->hops[entry].probes; end && end->next_in_hop;)
            end = end->next_in_hop;
    for (const uint32_t member : members) {
        trace_packet *p = m_probes[member];
        p->next_in_hop = nullptr;
        (end ? end->next_in_hop : m_session->hops[entry].probes) = p;
        end = p;
    }
    return true;
}

bool ProbeRecordReader::read(const std::string &message, VeltRelay &relay, bool *ended)
{
    *ended = false;
    // An empty message has no kind byte to read.
    if (message.empty())
        return false;
    WireReader r(message.data(), message.size());
    const char kind = r.get<char>();
    switch (kind) {
    case ProbeTextMessage: {
        const int severity = r.get<int32_t>();
        const std::string text = r.getText(longestText);
        if (!r.atEnd())
            return false;
        relay.text(severity, text.c_str());
        return true;
    }
    case ProbeAutoPortsMessage: {
        const int sport = r.get<int32_t>();
        const int dport = r.get<int32_t>();
        if (!r.atEnd())
            return false;
        // The session keeps the ports the helper chose as well as passing them to the relay.
        m_session->sport = sport;
        m_session->dport = dport;
        relay.autoPorts(sport, dport);
        return true;
    }
    case ProbeStartedMessage:
    case ProbeFinishedMessage: {
        const struct timeval t = getTime(r);
        if (!r.atEnd())
            return false;
        if (kind == ProbeStartedMessage) {
            m_session->start_time = t;
            relay.traceStarted(t);
        } else {
            // The finish time is stored in the session's `now`.
            m_session->now = t;
            relay.traceFinished(t);
        }
        return true;
    }
    case ProbeRecordMessage: return readRecord(message);
    case ProbeProbesMessage: return readProbes(message);
    case ProbeListMessage: return readList(message);
    case ProbeEndMessage: {
        const int code = r.get<int32_t>();
        const bool hasMessage = r.get<uint8_t>() != 0;
        const std::string text = r.getText(longestText);
        if (!r.atEnd())
            return false;
        *ended = true;
        // Passes null rather than empty text when the helper sent no message.
        relay.ended(code, hasMessage ? text.c_str() : nullptr);
        return true;
    }
    default: return false;
    }
}
