// The messages between the window and the probe helper. Each is one packet
// of a SOCK_SEQPACKET socket pair: a kind byte, then fixed-width fields in
// host order (both ends are this machine and this program).
//
// A trace has a socket pair of its own; the window hands one end to the
// helper over the process's channel (ProbeOpenMessage), then sends its
// request on it. The helper answers with refusal or with the trace's
// reports; the record of the finished trace comes last. The window stops a
// trace by closing its end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _velt_session_params;
struct trace_packet;
class VeltRelay;

enum ProbeMessageKind : char {
    ProbeOpenMessage = 'O',     // window -> helper, on the channel, with the trace's socket
    ProbeRequestMessage = 'Q',  // window -> helper: ProbeRequest
    ProbeRefusedMessage = 'R',  // helper -> window: the reason
    ProbeTextMessage = 'T',     // severity, text
    ProbeAutoPortsMessage = 'A',// source and destination port
    ProbeStartedMessage = 'S',  // start time
    ProbeFinishedMessage = 'F', // finish time
    ProbeRecordMessage = 'H',   // the session's summary and hop table
    ProbeProbesMessage = 'P',   // a batch of sent probes, oldest first
    ProbeListMessage = 'L',     // members of one hop entry's list, in list order
    ProbeEndMessage = 'E',      // the end code and the message for the user
};

// Limits of the checked requests.
enum {
    probe_longest_timeout_ms = 100000,
    probe_most_probes = 100,
    probe_longest_scatter_ms = 1000,
    // Largest message either side sends or accepts.
    probe_longest_message = 128 * 1024,
    // Traces the helper runs at once.
    probe_most_traces = 32,
    // How long a trace's socket may be open without its request, ms.
    probe_request_wait_ms = 5000,
    // The range a random source port is drawn from.
    probe_random_port_lowest = 32525,
    probe_random_port_count = 32525,
};

// TCP flags a request may name (FIN-only or SYN).
constexpr int velt_fin_flag = 1, velt_syn_flag = 2;

// The messages that carry a finished trace: summary and hops, the probes in
// batches, the members of every hop list, the end code with the user's
// message. A probe's list is not always its `hop`: the conclusions move a
// path-end probe's hop and leave it in the list it was sent under, and an
// RFC 1393 request sits in the request entry with hop 0.
std::vector<std::string> probe_encode_record(const _velt_session_params *session, int code, const char *message);

// Rebuilds a finished trace in the window's own session from the helper's
// messages, then hands its end to the relay.
class ProbeRecordReader
{
public:
    explicit ProbeRecordReader(_velt_session_params *session) : m_session(session) {}
    // Reads one helper message. False when it is malformed; `ended` is set
    // after the end message.
    bool read(const std::string &message, VeltRelay &relay, bool *ended);

private:
    bool readRecord(const std::string &message);
    bool readProbes(const std::string &message);
    bool readList(const std::string &message);

    _velt_session_params *m_session;
    // The probes read so far, in the order they came, and whether each
    // is a member of a hop list yet (a probe is in one list at most).
    std::vector<trace_packet *> m_probes;
    std::vector<bool> m_listed;
    // The last member of each hop list, where the next one is linked.
    std::vector<trace_packet *> m_listEnds;
};
