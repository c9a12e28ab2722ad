// What a trace through the probe helper relayed of frames other than the
// replies to its own probes, read from its texts and the record of its
// probes: for the tests that aim traces at someone else's traffic.
#pragma once

#include "velt.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <set>
#include <string>

// The lines of a trace's relayed texts that tell of frames other than the
// replies to the probes `s` sent; empty when there are none. In these tests
// every probe gets one reply at most, so a duplicate is someone else's.
inline QStringList foreignFrameLines(const std::string &relayed, const _velt_session_params *s)
{
    std::set<uint32_t> keys, resetSequences;
    for (const trace_packet *p = s->probes; p; p = p->next_probe) {
        keys.insert(p->key);
        const unsigned char *tcp = p->packet + template_tcp_offset;
        if (tcp[13] == 0x12)
            resetSequences.insert(uint32_t(tcp[8]) << 24 | uint32_t(tcp[9]) << 16 | uint32_t(tcp[10]) << 8 | tcp[11]);
    }
    const bool udp = s->protocol == VeltProtocolUDP;
    QStringList found;
    const QString texts = QString::fromStdString(relayed);
    const auto lineAt = [&](qsizetype at) {
        const qsizetype begin = texts.lastIndexOf('\n', at) + 1;
        const qsizetype end = texts.indexOf('\n', at);
        return texts.mid(begin, end < 0 ? -1 : end - begin);
    };
    const auto each = [&](const char *pattern, const std::function<bool(const QRegularExpressionMatch &)> &ours) {
        QRegularExpressionMatchIterator i = QRegularExpression(pattern).globalMatch(texts);
        while (i.hasNext()) {
            const QRegularExpressionMatch m = i.next();
            if (!ours(m))
                found << lineAt(m.capturedStart());
        }
    };
    // Quoted datagrams come from the trace's source port.
    each("SPORT=(\\d+)", [&](const QRegularExpressionMatch &m) { return m.captured(1).toInt() == s->sport; });
    // The target's segments acknowledge a probe's sequence number (plus
    // one, or not incremented), or reset a SYN|ACK probe by its own
    // acknowledgement number.
    each("RCVD TCP  FLAGS=0x(\\w+) \\([^)]*\\) SEQ=(\\d+) ACK=(\\d+)", [&](const QRegularExpressionMatch &m) {
        const unsigned flags = m.captured(1).toUInt(nullptr, 16);
        const uint32_t seq = uint32_t(m.captured(2).toULongLong()), ack = uint32_t(m.captured(3).toULongLong());
        if ((flags & 0x14) == 0x04)
            return resetSequences.count(seq) > 0;
        return keys.count(ack - 1) > 0 || keys.count(ack) > 0;
    });
    // ICMP errors quote a probe: its sequence number, or a UDP probe's TTL.
    each("RCVD ICMP SEQ=(\\d+)", [&](const QRegularExpressionMatch &m) {
        const qulonglong seq = m.captured(1).toULongLong();
        return udp ? seq >= 1 && seq <= qulonglong(s->max_ttl) : keys.count(uint32_t(seq)) > 0;
    });
    // A quoted probe left with the TTL of its hop, never more.
    each("INCOMING IP:  SRC=\\S+ PROTO=\\d+ TTL=(\\d+)\\n\\\\->ICMP\\+(UDP|TCP):",
         [&](const QRegularExpressionMatch &m) { return m.captured(1).toInt() <= s->max_ttl; });
    each("Not for us|\\(packet not meant for us, skip\\)|unsupported protocol|\\(duplicate packet, skip\\)|"
         "ACK was way off",
         [](const QRegularExpressionMatch &) { return false; });
    // One frame read for each reply matched (or counted as a duplicate).
    const qsizetype read = texts.count("Received new data from packet capture");
    const qsizetype matched = texts.count("PSEQ=") + texts.count("(duplicate packet, skip)");
    if (read > matched)
        found << QString("%1 frames read for %2 replies").arg(read).arg(matched);
    // Progress marks: "?" is a frame that answered none of the probes, "!"
    // a second answer to one.
    if (s->verbosity < 4) {
        QString marks = texts;
        marks.remove(QRegularExpression("^\\*\\*.*$", QRegularExpression::MultilineOption));
        if (marks.contains('?') || (s->verbosity < 1 && marks.contains('!')))
            found << "\"?\" or \"!\" marks in: " + marks.left(400);
    }
    return found;
}
