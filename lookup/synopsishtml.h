// The HTML pieces of the target synopsis. Pure functions: every text given
// to them (names and addresses from DNS, answers of the registries, the
// user's target) is escaped here, so no reply can plant markup or links in
// the page; only the page's own markup and "execscript.fun" links remain.
#pragma once

#include <QString>
#include <QStringList>

namespace SynopsisHtml
{

// The head of every e-mail page: the sentence for n mail records, the
// title and the table with its header row. host is the server analysed.
QString emailPageHead(const QString &emailAddress, const QString &emailDomain, const QString &host, int n);

// Row of mail record i on page p: plain on its own page, links to
// "changesynopsis" idx i on the others.
QString emailMxRow(int p, int i, const QString &name, const QString &address, int preference);

// Row of A record l on page p (the address in both columns, "A-record only").
QString emailARow(int p, int l, const QString &address);

inline QString emailPageTail()
{
    return QStringLiteral("</table>");
}

// The forward list of page j: address j plain, the others "changedns" links.
QString forwardList(const QStringList &addresses, int j);

// DNS page j of a host. nameLookup: the host was looked up by name (the
// page then names the records and lists them); otherwise by address.
QString dnsPage(bool nameLookup, const QString &host, const QStringList &addresses, int j,
                const QString &canonical, const QStringList &aliases);

QString routingSentence(const QString &address, const QString &prefix, const QString &asText);
QString registriesSentence(const QString &orgName, const QString &originOrg);
QString interceptSentence(const QString &originOrg);

} // namespace SynopsisHtml
