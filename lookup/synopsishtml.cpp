/*
 * Builds the HTML fragments that make up the synopsis pages: the e-mail heading with its
 * mail-exchanger table, the DNS page of one address, and the routing, registries and intercept
 * sentences. Each text that comes from a lookup or a target is escaped with esc before it is
 * inserted. Entries other than the one on show become links to an execscript.fun address that
 * carries a name (changesynopsis or changedns) and the entry's index.
 */
#include "synopsishtml.h"

namespace SynopsisHtml
{

namespace
{

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QString link(const char *name, int idx)
{
    // The index is the only thing that varies in a link, so a click names the chosen entry by its
    // position.
    return QStringLiteral("<a href=\"execscript.fun?name=%1&idx=%2\">").arg(QLatin1String(name)).arg(idx);
}

} // namespace

QString emailPageHead(const QString &emailAddress, const QString &emailDomain, const QString &host, int n)
{
    QString head;
    // A count of zero also takes the singular sentence.
    if (n <= 1)
        head = QStringLiteral("One mail exchanger was found for the e-mail address <b>") + esc(emailAddress) +
               QStringLiteral("</b>.");
    else
        head =
            QStringLiteral("Multiple mail exchangers were found for the e-mail address <b>") +
            esc(emailAddress) +
            QStringLiteral("</b>. All the records will be listed below, but only the mail exchanger with the "
                           "highest preference (<b>") +
            esc(host) + QStringLiteral("</b>) will be used for the analysis.");
    // The table is left open after its heading row, so the rows from emailMxRow or emailARow
    // follow it.
    return head + QStringLiteral("<i>") + QStringLiteral("<br />Mail Exchangers (DNS MX records) for <b>") +
           esc(emailDomain) + QStringLiteral("</b>:</i>") +
           QStringLiteral("<table border=\"0\" width=\"100%\" cellspacing=\"0\" cellpadding=\"0\">") +
           QStringLiteral("<tr><td><i><b>Hostname</b></i></td>") +
           QStringLiteral("<td><i><b>IP Address</b></i></td>") +
           QStringLiteral("<td><i><b>Preference<br />(lower = more specific)</b></i></td></tr>");
}

// The two cells of mail record i on page p: plain on its own page, links
// to that record on the others.
QString recordCells(int p, int i, const QString &first, const QString &second)
{
    // The record on show is plain italics; any other record links to its own index. On page 0,
    // record 2 gets two links, each with idx=2.
    if (p == i)
        return QStringLiteral("<tr><td><i>") + esc(first) + QStringLiteral("</i></td>") +
               QStringLiteral("<td><i>") + esc(second) + QStringLiteral("</i></td>");
    return QStringLiteral("<tr><td>") + link("changesynopsis", i) + esc(first) + QStringLiteral("</a></td>") +
           QStringLiteral("<td>") + link("changesynopsis", i) + esc(second) + QStringLiteral("</a></td>");
}

QString emailMxRow(int p, int i, const QString &name, const QString &address, int preference)
{
    return recordCells(p, i, name, address) + QStringLiteral("<td><i>%1</i></td></tr>").arg(preference);
}

QString emailARow(int p, int l, const QString &address)
{
    // A host reached through an A record only shows its address in both cells.
    return recordCells(p, l, address, address) + QStringLiteral("<td><i>A-record only</i></td></tr>");
}

QString forwardList(const QStringList &addresses, int j)
{
    QString list;
    for (int k = 0; k < addresses.size(); ++k) {
        // The address on show is plain; the others link to their own index. With three addresses
        // and j = 1, addresses 0 and 2 become links with idx=0 and idx=2.
        if (k == j)
            list += esc(addresses.at(k)) + QStringLiteral("<br>");
        else
            list += link("changedns", k) + esc(addresses.at(k)) + QStringLiteral("</a><br>");
    }
    return list;
}

QString dnsPage(bool nameLookup, const QString &host, const QStringList &addresses, int j,
                const QString &canonical, const QStringList &aliases)
{
    QString page;
    // value(0) gives an empty string when there are no addresses, so the sentence still builds.
    const QString first = addresses.value(0);
    // When the page is not the result of a name lookup, it has no heading and no forward row, only
    // the reverse row and any alternate names.
    if (nameLookup) {
        if (addresses.size() > 1)
            page += QStringLiteral("Multiple DNS address records were found for the hostname <b>") +
                    esc(host) +
                    QStringLiteral("</b>. All the records will be listed below, but the first record (<b>") +
                    esc(first) + QStringLiteral("</b>) will be used for the analysis.");
        else
            page += QStringLiteral("One DNS address record was found for the hostname <b>") + esc(host) +
                    QStringLiteral("</b> (<b>") + esc(first) + QStringLiteral("</b>).");
    }
    page += QStringLiteral("<table border=\"0\" cellspacing=\"0\" cellpadding=\"3\">");
    if (nameLookup)
        page += QStringLiteral("<tr><td><b><i>Forward DNS (A-records)</i></b></td><td>") +
                QStringLiteral("<i>") + forwardList(addresses, j) + QStringLiteral("</i></td></tr>");
    page += QStringLiteral("<tr><td><b><i>Reverse DNS (PTR-record)</i></b></td><td>") +
            QStringLiteral("<i>") + esc(canonical) + QStringLiteral("</i>");
    if (!aliases.isEmpty()) {
        QString aliasText;
        for (const QString &alias : aliases)
            aliasText += (aliasText.isEmpty() ? QStringLiteral("<i>") : QStringLiteral("<br><i>")) +
                         esc(alias) + QStringLiteral("</i>");
        // The reverse row is closed here and a new row is opened for the alternate names; the
        // closing string below ends whichever row is open last.
        page += (aliases.size() == 1
                     ? QStringLiteral("</td></tr><tr><td><b><i>Alternate Name</i></b></td><td>")
                     : QStringLiteral("</td></tr><tr><td><b><i>Alternate Names</i></b></td><td>")) +
                aliasText;
    }
    return page + QStringLiteral("</td></tr></table>");
}

QString routingSentence(const QString &address, const QString &prefix, const QString &asText)
{
    return QStringLiteral("The IP address <b>") + esc(address) +
           QStringLiteral("</b> is part of the network prefix <b>") + esc(prefix) +
           QStringLiteral("</b> whose origin autonomous system is <b>") + esc(asText) +
           QStringLiteral("</b>.");
}

QString registriesSentence(const QString &orgName, const QString &originOrg)
{
    return QStringLiteral("The organization name on file at the registrar for this IP is <b>") +
           esc(orgName) +
           QStringLiteral(
               "</b> and the organization associated with the originating autonomous system is <b>") +
           esc(originOrg) + QStringLiteral("</b>.");
}

QString interceptSentence(const QString &originOrg)
{
    return QStringLiteral("The best point of lawful intercept is within the facilities of <b>") +
           esc(originOrg) + QStringLiteral("</b>.");
}

} // namespace SynopsisHtml
