/*
 * Wraps the reentrant netdb calls for IPv4 lookups. Each public function builds a RawLookup that
 * fills a RawAnswer of plain std types, and runLookup runs it either on the calling thread or,
 * given a stop predicate, through AbandonableCall. hostLookup and the public callers then turn the
 * std strings into Qt types. The _r lookups go through lookupInto, which retries with a larger
 * buffer.
 */
#include "hostlookup.h"

#include "abandonablecall.h"

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{

// What a lookup found, in plain C++: a lookup that was abandoned may end
// while the process is going down, and fills this on its own thread.
struct RawAnswer {
    std::string officialName;
    std::vector<std::string> aliases;
    std::vector<std::string> addresses;
};

using RawLookup = std::function<bool(RawAnswer *)>;

RawAnswer rawAnswerOf(const hostent &entry)
{
    RawAnswer answer;
    // A null official name becomes an empty string.
    answer.officialName = entry.h_name ? entry.h_name : "";
    for (char **alias = entry.h_aliases; alias && *alias; ++alias)
        answer.aliases.emplace_back(*alias);
    // Only IPv4 entries of the expected address length give addresses; any other entry still gives
    // its names.
    if (entry.h_addrtype == AF_INET && entry.h_length == int(sizeof(in_addr))) {
        for (char **item = entry.h_addr_list; item && *item; ++item) {
            char text[INET_ADDRSTRLEN];
            // An address that inet_ntop cannot format is left out.
            if (inet_ntop(AF_INET, *item, text, sizeof text))
                answer.addresses.emplace_back(text);
        }
    }
    return answer;
}

// Runs one of the _r lookups with a buffer that grows while it is too small.
template <typename Lookup> bool lookupInto(Lookup lookup, RawAnswer *answer)
{
    // The buffer doubles on ERANGE from 1024 bytes up to 1 MiB; an ERANGE at 1 MiB falls through
    // and the lookup fails.
    std::vector<char> buffer(1024);
    for (;;) {
        hostent entry{};
        hostent *result = nullptr;
        int error = 0;
        const int status = lookup(&entry, buffer.data(), buffer.size(), &result, &error);
        if (status == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A zero status with a null result also counts as not found.
        if (status != 0 || !result)
            return false;
        *answer = rawAnswerOf(*result);
        return true;
    }
}

QStringList textList(const std::vector<std::string> &items)
{
    QStringList list;
    for (const std::string &item : items)
        list << QString::fromUtf8(item.data(), qsizetype(item.size()));
    return list;
}

// Runs `lookup` here, or through AbandonableCall when it may be stopped.
bool runLookup(RawLookup lookup, RawAnswer *answer, const std::function<bool()> &stop)
{
    // Without a stop predicate the lookup simply runs here.
    if (!stop)
        return lookup(answer);
    // The call holds shared copies of its result, so a lookup abandoned by stop still writes to
    // live memory; `answer` is written only after a finished, successful call.
    auto raw = std::make_shared<RawAnswer>();
    auto found = std::make_shared<bool>(false);
    // False when the call did not finish or the lookup found nothing; `answer` is then untouched.
    if (!AbandonableCall::run([lookup, raw, found] { *found = lookup(raw.get()); }, stop) || !*found)
        return false;
    *answer = *raw;
    return true;
}

bool hostLookup(RawLookup lookup, HostAnswer *answer, const std::function<bool()> &stop)
{
    RawAnswer raw;
    if (!runLookup(std::move(lookup), &raw, stop))
        return false;
    // Names are decoded as UTF-8 with their explicit length.
    answer->officialName = QString::fromUtf8(raw.officialName.data(), qsizetype(raw.officialName.size()));
    answer->aliases = textList(raw.aliases);
    answer->addresses = textList(raw.addresses);
    return true;
}

} // namespace

namespace HostLookup
{

bool isAddress(const QString &text, QString *dotted)
{
    in_addr address{};
    if (text.isEmpty() || inet_aton(text.toLatin1().constData(), &address) == 0)
        return false;
    if (dotted) {
        char buffer[INET_ADDRSTRLEN];
        *dotted = QString::fromLatin1(inet_ntop(AF_INET, &address, buffer, sizeof buffer));
    }
    return true;
}

bool byName(const QString &name, HostAnswer *answer, const std::function<bool()> &stop)
{
    // The name is passed to the lookup as UTF-8.
    const std::string encoded = name.toStdString();
    return hostLookup(
        [encoded](RawAnswer *raw) {
            return lookupInto(
                [&](hostent *entry, char *buffer, size_t size, hostent **result, int *error) {
                    return gethostbyname2_r(encoded.c_str(), AF_INET, entry, buffer, size, result, error);
                },
                raw);
        },
        answer, stop);
}

bool byAddress(const QString &address, HostAnswer *answer, const std::function<bool()> &stop)
{
    in_addr binary{};
    // Unlike isAddress, only a strict dotted quad is accepted here.
    if (inet_pton(AF_INET, address.toLatin1().constData(), &binary) != 1)
        return false;
    return hostLookup(
        [binary](RawAnswer *raw) {
            return lookupInto(
                [&](hostent *entry, char *buffer, size_t size, hostent **result, int *error) {
                    return gethostbyaddr_r(&binary, sizeof binary, AF_INET, entry, buffer, size, result,
                                           error);
                },
                raw);
        },
        answer, stop);
}

bool nameOf(const QString &address, QString *name, const std::function<bool()> &stop)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1)
        return false;
    RawAnswer raw;
    const bool found = runLookup(
        [peer](RawAnswer *answer) {
            char text[NI_MAXHOST];
            // NI_NAMEREQD makes getnameinfo fail for an address without a name instead of
            // returning its numeric form.
            if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, text, sizeof text,
                            nullptr, 0, NI_NAMEREQD) != 0)
                return false;
            answer->officialName = text;
            return true;
        },
        &raw, stop);
    if (found)
        *name = QString::fromLatin1(raw.officialName.data(), qsizetype(raw.officialName.size()));
    return found;
}

bool firstAddressOf(const QString &host, QString *dotted, const std::function<bool()> &stop)
{
    // A host already in address form needs no lookup and comes back in dotted-quad form.
    if (isAddress(host, dotted))
        return true;
    const std::string encoded = host.toStdString();
    RawAnswer raw;
    const bool found = runLookup(
        [encoded](RawAnswer *answer) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *found = nullptr;
            if (getaddrinfo(encoded.c_str(), nullptr, &hints, &found) != 0)
                return false;
            // Only IPv4 entries are kept and formatted, in getaddrinfo's order.
            for (const addrinfo *ai = found; ai; ai = ai->ai_next) {
                char text[INET_ADDRSTRLEN];
                const auto *in = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
                if (ai->ai_family == AF_INET && inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                    answer->addresses.emplace_back(text);
            }
            // The list is freed once its entries are copied as text.
            freeaddrinfo(found);
            // The lookup succeeds only when at least one address came out.
            return !answer->addresses.empty();
        },
        &raw, stop);
    if (found)
        *dotted = QString::fromLatin1(raw.addresses.front().c_str());
    return found;
}

} // namespace HostLookup
