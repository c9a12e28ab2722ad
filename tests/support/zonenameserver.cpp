/*
 * Acts as an authoritative DNS server over UDP for one zone, on the socket openNameServerSocket
 * gives. A QSocketNotifier calls serve on the creating thread's event loop; serve drains every
 * queued datagram and sends back what reply builds. Records are held with names lower-cased and
 * data already in wire format, and the constructor pushes the zone's SOA first, so records.front()
 * is always that SOA. The add methods append records or name lists that reply consults; silent and
 * failing names, the ANY policy and refuseUnknownNames choose the response code before any records
 * are looked up.
 */
#include "zonenameserver.h"
#include "nameserversocket.h"

#include <QtEndian>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// DNS record type numbers: A, SOA, MX, TXT and the ANY query type.
enum : quint16 { TypeA = 1, TypeSoa = 6, TypeMx = 15, TypeTxt = 16, TypeAny = 255 };
// DNS response codes, as they go into the low four bits of the header's second flags byte.
enum : quint8 {
    NoError = 0,
    FormatError = 1,
    ServerFailure = 2,
    NameError = 3,
    NotImplementedCode = 4,
    RefusedCode = 5,
};
// The fixed DNS header: id, two flag bytes and four 16-bit counts.
constexpr int HeaderSize = 12;

// Big-endian, the byte order of every DNS field.
void put16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}

// Uncompressed: a sequence of length-prefixed labels and the empty root label.
QByteArray encodeName(const QByteArray &name)
{
    QByteArray out;
    // Empty labels are skipped, so "test." and "test" encode alike and an empty name encodes as
    // the lone root byte; "ns.test" becomes 2 'n' 's' 4 't' 'e' 's' 't' 0.
    for (const QByteArray &label : name.split('.')) {
        if (label.isEmpty())
            continue;
        out.append(char(label.size()));
        out.append(label);
    }
    out.append('\0');
    return out;
}

// The question's name in lower case without the final dot, and the offset
// after it; -1 for a name that is malformed or compressed (no client
// compresses its question).
int decodeName(const QByteArray &message, int at, QByteArray *name)
{
    name->clear();
    while (at < message.size()) {
        const int length = quint8(message.at(at));
        ++at;
        if (length == 0)
            return at;
        // A compression pointer starts with a byte of 192 or more, so the 63 limit also rejects
        // it; a label running past the message end is rejected too.
        if (length > 63 || at + length > message.size())
            return -1;
        if (!name->isEmpty())
            name->append('.');
        name->append(message.mid(at, length).toLower());
        at += length;
    }
    // Reaching the end without the root label makes the name malformed.
    return -1;
}

bool inside(const QByteArray &name, const QByteArray &domain)
{
    // Suffix matching after a dot: "a.test" is inside "test", "atest" is not.
    return name == domain || name.endsWith('.' + domain);
}

} // namespace

ZoneNameServer::ZoneNameServer(const QByteArray &zone, AnyQueries any)
    : fd(openNameServerSocket()), zone(zone.toLower()), any(any)
{
    // Without a socket no SOA is added and no notifier is made; isValid reports false and nothing
    // is served.
    if (fd < 0)
        return;
    // SOA data: the primary server name and the mailbox name, then the five 32-bit counters below.
    QByteArray soa = encodeName("ns." + this->zone) + encodeName("hostmaster." + this->zone);
    for (quint32 value : {1u, 3600u, 600u, 86400u, 60u}) // serial, refresh, retry, expire, negative TTL
        put32(soa, value);
    records.push_back({this->zone, TypeSoa, soa});
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The lambda captures this; the notifier is its context object and is destroyed first in the
    // destructor, so it cannot fire into a dead server.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { serve(); });
}

ZoneNameServer::~ZoneNameServer()
{
    // The notifier goes before the descriptor is closed, so it never watches a closed fd.
    notifier.reset();
    if (fd >= 0)
        close(fd);
}

void ZoneNameServer::addAddress(const QByteArray &name, const char *dotted)
{
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    records.push_back({name.toLower(), TypeA, QByteArray(reinterpret_cast<const char *>(&address), 4)});
}

void ZoneNameServer::addMailExchanger(const QByteArray &name, quint16 preference, const QByteArray &exchange)
{
    QByteArray data;
    put16(data, preference);
    data += encodeName(exchange);
    records.push_back({name.toLower(), TypeMx, data});
}

void ZoneNameServer::addText(const QByteArray &name, const QByteArray &text)
{
    // TXT data is one character-string: a single length byte followed by the text.
    records.push_back({name.toLower(), TypeTxt, char(text.size()) + text});
}

void ZoneNameServer::addSilent(const QByteArray &name)
{
    // Lower-cased because decodeName lower-cases the question, and inside compares bytes exactly.
    silent.push_back(name.toLower());
}

void ZoneNameServer::addFailing(const QByteArray &name)
{
    failing.push_back(name.toLower());
}

void ZoneNameServer::serve()
{
    char buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t size;
    // MSG_DONTWAIT lets one notifier activation drain every queued datagram, stopping when
    // recvfrom fails with nothing left; datagrams beyond 512 bytes are cut to the buffer.
    while ((size = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                            &length)) >= 0) {
        const QByteArray answer = reply(QByteArray(buffer, int(size)));
        if (!answer.isEmpty())
            sendto(fd, answer.constData(), size_t(answer.size()), 0,
                   reinterpret_cast<const sockaddr *>(&from), sizeof from);
        // recvfrom overwrites the address length, so it is reset before each call.
        length = sizeof from;
    }
}

// A name exists when it owns records or has names below it.
bool ZoneNameServer::exists(const QByteArray &name) const
{
    // Owning records below counts too: a record for "b.a.test" makes "a.test" exist, so it gets no
    // error with no data rather than "no such name". The apex always exists through its SOA.
    for (const Record &record : records) {
        if (inside(record.name, name))
            return true;
    }
    return false;
}

QByteArray ZoneNameServer::reply(const QByteArray &query) const
{
    // Shorter than a header, or with the response bit set: no reply at all.
    if (query.size() < HeaderSize || (query.at(2) & 0x80))
        return QByteArray();
    QByteArray name;
    const int end = decodeName(query, HeaderSize, &name);
    // Well-formed means exactly one question (the count at offset 4), a decodable name, and four
    // bytes left for its type and class; the class itself is not checked.
    const bool wellFormed =
        qFromBigEndian<quint16>(query.constData() + 4) == 1 && end > 0 && end + 4 <= query.size();
    const quint16 type = wellFormed ? qFromBigEndian<quint16>(query.constData() + end) : 0;

    quint8 code = NoError;
    // The order matters: the ANY policy comes before the silent list, so a silent name still gets
    // NOTIMP or REFUSED for ANY; failing comes before the zone test, so a failing name outside the
    // zone gets SERVFAIL, not REFUSED.
    if (!wellFormed)
        code = FormatError;
    else if (type == TypeAny && any == NotImplemented)
        code = NotImplementedCode;
    else if (type == TypeAny && any == Refused)
        code = RefusedCode;
    else if (std::any_of(silent.begin(), silent.end(),
                         [&](const QByteArray &quiet) { return inside(name, quiet); }))
        return QByteArray();
    else if (std::any_of(failing.begin(), failing.end(),
                         [&](const QByteArray &broken) { return inside(name, broken); }))
        code = ServerFailure;
    else if (!inside(name, zone))
        code = RefusedCode;
    else if (!exists(name))
        code = unknownRefused ? RefusedCode : NameError;
    std::vector<const Record *> answers;
    for (const Record &record : records) {
        // Only a NoError answer carries records, and only those whose name matches exactly; ANY
        // takes every type, the SOA included at the apex.
        if (code == NoError && record.name == name && (type == TypeAny || record.type == type))
            answers.push_back(&record);
    }
    // No records: the zone's start of authority goes with the answer, as
    // authoritative servers send it for negative caching.
    const bool authority = (code == NoError || code == NameError) && answers.empty();

    // The query's id; a response with the query's opcode and recursion
    // wish, authoritative.
    QByteArray out = query.left(2);
    // 0x79 keeps the opcode bits and the recursion-desired bit and drops AA and TC; 0x80 marks a
    // response and 0x04 sets AA.
    out.append(char(0x80 | (query.at(2) & 0x79) | 0x04));
    // The second flags byte is the code alone, so recursion-available and the reserved bits are
    // zero.
    out.append(char(code));
    // The four counts: questions, answers, authority records, additional records.
    put16(out, wellFormed ? 1 : 0);
    put16(out, quint16(answers.size()));
    put16(out, authority ? 1 : 0);
    put16(out, 0);
    // A malformed query gets the header alone, without its question.
    if (!wellFormed)
        return out;
    // The question is echoed byte for byte, in the client's case, through its type and class.
    out += query.mid(HeaderSize, end + 4 - HeaderSize);
    auto append = [&out](const Record &record) {
        out += encodeName(record.name);
        put16(out, record.type);
        put16(out, 1); // IN
        // Every record goes out with a 60-second TTL.
        put32(out, 60);
        put16(out, quint16(record.data.size()));
        out += record.data;
    };
    for (const Record *record : answers)
        append(*record);
    if (authority)
        append(records.front());
    return out;
}
