#include "hostlookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <vector>

namespace
{

HostAnswer answerOf(const hostent &entry)
{
    HostAnswer answer;
    answer.officialName = QString::fromUtf8(entry.h_name ? entry.h_name : "");
    for (char **alias = entry.h_aliases; alias && *alias; ++alias)
        answer.aliases << QString::fromUtf8(*alias);
    if (entry.h_addrtype == AF_INET && entry.h_length == int(sizeof(in_addr))) {
        for (char **item = entry.h_addr_list; item && *item; ++item) {
            char text[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, *item, text, sizeof text))
                answer.addresses << QString::fromLatin1(text);
        }
    }
    return answer;
}

// Runs one of the _r lookups with a buffer that grows while it is too small.
template <typename Lookup> bool lookupInto(Lookup lookup, HostAnswer *answer)
{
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
        if (status != 0 || !result)
            return false;
        *answer = answerOf(*result);
        return true;
    }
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

bool byName(const QString &name, HostAnswer *answer)
{
    const QByteArray encoded = name.toUtf8();
    return lookupInto(
        [&](hostent *entry, char *buffer, size_t size, hostent **result, int *error) {
            return gethostbyname2_r(encoded.constData(), AF_INET, entry, buffer, size, result, error);
        },
        answer);
}

bool byAddress(const QString &address, HostAnswer *answer)
{
    in_addr binary{};
    if (inet_pton(AF_INET, address.toLatin1().constData(), &binary) != 1)
        return false;
    return lookupInto(
        [&](hostent *entry, char *buffer, size_t size, hostent **result, int *error) {
            return gethostbyaddr_r(&binary, sizeof binary, AF_INET, entry, buffer, size, result, error);
        },
        answer);
}

} // namespace HostLookup
