// The registry client against a whois peer on 127.0.0.1: the exchange, its
// failures, and each single lookup against replies in the registries' formats.
#include "processlocale.h"
#include "streamcapture.h"
#include "whoistestutil.h"

#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace whoistest;

namespace
{

// Turns a string the client returned into a QString and frees it, so each call's result is
// released once. A null result becomes the text "null" so tests can compare it like any other
// value. The text is read as UTF-8.
QString taken(char *text)
{
    if (!text)
        return QStringLiteral("null");
    const QString copy = QString::fromUtf8(text);
    free(text);
    return copy;
}

// w_ask and w_ask_limited take the port as text, so the peer's numeric port is formatted in
// decimal here.
std::string portText(const WhoisPeer &peer)
{
    return std::to_string(peer.port());
}

// A port on which nothing listens: bound, then released.
int refusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address is zeroed, so its port is 0 and the kernel picks a free ephemeral port.
    // getsockname then reads that port back. The socket never listens, and closing it frees the
    // port, so a connect to it is refused.
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// These declarations let WhoisPeer::Reply and std::string be used as QTest data columns in the
// _data functions below.
Q_DECLARE_METATYPE(WhoisPeer::Reply)
Q_DECLARE_METATYPE(std::string)

class TestWhoisClient : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function. w_reset_endpoints undoes the endpoints set by pointAllAt or
    // w_set_endpoint, so one test's peers do not leak into the next.
    void cleanup() { w_reset_endpoints(); }

    // A line end is appended to the query only when it has none. A query that already ends in LF
    // or CRLF is sent byte for byte.
    void queryLineEnd_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("appended") << QByteArray("8.8.8.8") << QByteArray("8.8.8.8\n");
        QTest::newRow("kept LF") << QByteArray("8.8.8.8\n") << QByteArray("8.8.8.8\n");
        QTest::newRow("kept CRLF") << QByteArray("8.8.8.8\r\n") << QByteArray("8.8.8.8\r\n");
    }
    void queryLineEnd()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, sent);
        WhoisPeer peer;
        peer.answerAll("answer\n");
        QCOMPARE(taken(w_ask("127.0.0.1", query.constData(), portText(peer).c_str())), QString("answer\n"));
        // The peer records exactly one request, so the client sent the query once and added no
        // second line end.
        QCOMPARE(peer.requests(), std::vector<std::string>{sent.toStdString()});
    }

    void longReplyInPiecesIsReadWhole()
    {
        std::string text;
        // Lines of about thirty bytes are added until the text first reaches 200000 bytes. The
        // peer then sends it paced by the Reply fields, and the client must keep reading until the
        // peer closes.
        for (int i = 0; text.size() < 200000; ++i)
            text += "descr: line " + std::to_string(i) + " of a long reply\n";
        WhoisPeer peer;
        peer.answerAll(WhoisPeer::Reply{text, WhoisPeer::CloseAfterReply, 40, 0, 2});
        char *reply = w_ask("localhost", "8.8.8.8", portText(peer).c_str());
        QVERIFY(reply);
        // The length is checked before the content, so a cut-off reply or an early NUL fails here
        // with a clear count.
        QCOMPARE(strlen(reply), text.size());
        QVERIFY(text == reply);
        free(reply);
    }

    void badArguments()
    {
        WhoisPeer peer;
        peer.answerAll("x\n");
        // A null host, a null query, port "0" and port "70000" (above 65535) each give a null
        // reply. A connection count of 0 shows that every one is rejected before any connect.
        QCOMPARE(taken(w_ask(nullptr, "8.8.8.8", nullptr)), QString("null"));
        QCOMPARE(taken(w_ask("127.0.0.1", nullptr, portText(peer).c_str())), QString("null"));
        QCOMPARE(taken(w_ask("127.0.0.1", "8.8.8.8", "0")), QString("null"));
        QCOMPARE(taken(w_ask("127.0.0.1", "8.8.8.8", "70000")), QString("null"));
        QCOMPARE(peer.connections(), 0);
    }

    // Every misbehaving server ends the lookup with "no reply", within the
    // context's limits, and the process lives on.
    void failures_data()
    {
        QTest::addColumn<WhoisPeer::Reply>("reply");
        QTest::addColumn<bool>("refused");
        const std::string big(512 * 1024, 'x');
        // This row leaves the Reply empty and sets refused. The test then moves the Nedrik
        // endpoint to a port with no listener.
        QTest::newRow("refused") << WhoisPeer::Reply{} << true;
        QTest::newRow("silent") << WhoisPeer::Reply{"", WhoisPeer::StaySilent} << false;
        QTest::newRow("closes at once") << WhoisPeer::Reply{"", WhoisPeer::CloseAtOnce} << false;
        // The peer resets partway through a line. The expected "?" fields show that even the
        // complete origin-as line before the reset is not kept.
        QTest::newRow("reset mid-reply")
            << WhoisPeer::Reply{"origin-as: 15169\nprefix: 8.8", WhoisPeer::ResetAfterReply, 2, 0, 50}
            << false;
        QTest::newRow("endless") << WhoisPeer::Reply{"org-name: again\n", WhoisPeer::Endless, 1, 0, 0}
                                 << false;
        QTest::newRow("trickling") << WhoisPeer::Reply{std::string(100, 'x'), WhoisPeer::CloseAfterReply, 100,
                                                       0, 100}
                                   << false;
        // 512 KiB of 'x', which this row's name says goes over the size limit.
        QTest::newRow("over the size limit") << WhoisPeer::Reply{big} << false;
    }
    void failures()
    {
        QFETCH(WhoisPeer::Reply, reply);
        QFETCH(bool, refused);
        WhoisPeer peer;
        peer.answerAll(reply);
        pointAllAt(peer);
        if (refused)
            w_set_endpoint(nedrik_server, "127.0.0.1", refusedPort());

        MessageContext m;
        m.ctx->limits = shortLimits();
        // Verbosity 1 is needed for the "No reply" message. quietWithoutVerbosity shows that none
        // is written without it.
        m.ctx->verbosity = 1;
        QCOMPARE(w_lookup_all_nedrik(m.ctx, "8.8.8.8"), -1);
        QCOMPARE(QString(m.ctx->origin_as), QString("?"));
        QCOMPARE(QString(m.ctx->prefix), QString("?"));
        // In every row the lookup returns -1, origin_as and prefix stay "?", and exactly one "No
        // reply from 127.0.0.1." message is taken from the session.
        QCOMPARE(QString::fromStdString(takeMessages()), QString("No reply from 127.0.0.1.\n"));
    }

    // Without a session the messages go to the standard streams: "no reply"
    // to standard error, parse errors of bulk replies to standard output.
    void messagesWithoutSession()
    {
        WhoisPeer peer;
        // The bulk reply has a header line and then a data line whose AS field is "NA". That field
        // produces the parse error expected on standard output.
        peer.answerAll("header\nNA | 10.0.0.1 | NA\n");
        pointAllAt(peer);
        // RADB points at a refused port, so w_lookup_as gets no reply. It still returns 0 and
        // writes "No reply" to standard error.
        w_set_endpoint(radb_server, "127.0.0.1", refusedPort());
        // A context from w_init, not MessageContext, so no session takes the messages.
        // StreamCapture records standard output and standard error instead.
        _whois_context *ctx = w_init();
        ctx->verbosity = 1;
        auto bulk = std::make_unique<_whois_bulk>();
        inet_pton(AF_INET, "10.0.0.1", &bulk->address[0]);
        bulk->count = 1;
        StreamCapture streams;
        QCOMPARE(w_lookup_as(ctx, "8.8.8.8"), 0);
        QCOMPARE(w_lookup_as_cymru_bulk(ctx, bulk.get()), 0);
        w_close(ctx);
        QCOMPARE(QString::fromStdString(streams.err()), QString("No reply from 127.0.0.1.\n"));
        QCOMPARE(QString::fromStdString(streams.out()),
                 QString("Parse error at 'N': non-numeric value at position 0 of NA).\n"));
    }

    // A server that answers and then keeps the connection open: the pause
    // ends the reply, and what came is the answer.
    void replyEndsWhenServerPauses()
    {
        WhoisPeer peer;
        // HoldAfterReply keeps the connection open after the reply. Only the idle limit from
        // shortLimits can end the read, and the lookup succeeds with what arrived.
        peer.answerAll(WhoisPeer::Reply{fixture("nedrik-single.txt"), WhoisPeer::HoldAfterReply});
        pointAllAt(peer);
        _whois_context *ctx = w_init();
        ctx->limits = shortLimits();
        QCOMPARE(w_lookup_all_nedrik(ctx, "8.8.8.8"), 0);
        QCOMPARE(QString(ctx->origin_as), QString("15169"));
        w_close(ctx);
    }

    void quietWithoutVerbosity()
    {
        MessageContext m;
        m.ctx->limits = shortLimits();
        // Verbosity is not set here. The refused RADB lookup still returns 0 and leaves no message
        // at all.
        w_set_endpoint(radb_server, "127.0.0.1", refusedPort());
        QCOMPARE(w_lookup_as(m.ctx, "8.8.8.8"), 0);
        QCOMPARE(QString::fromStdString(takeMessages()), QString());
    }

    // A server that resets before reading: the write fails, no SIGPIPE.
    void writeToClosedPeer()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(listen(listener, 4) == 0);
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        // The thread accepts one connection and sets SO_LINGER to on with a zero timeout. Closing
        // with that setting sends a reset instead of a normal close, while the client is still
        // writing.
        std::thread closer([listener] {
            const int fd = accept(listener, nullptr, nullptr);
            const linger abortive{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            close(fd);
        });
        // An 8 MiB query is too big for the socket buffers to take at once, so the client is still
        // writing when the reset arrives. The write then fails. If SIGPIPE were raised there, it
        // would end the test process.
        const std::string query(8 << 20, 'q');
        const std::string port = std::to_string(ntohs(address.sin_port));
        QCOMPARE(taken(w_ask("127.0.0.1", query.c_str(), port.c_str())), QString("null"));
        // The thread is joined before the listener is closed, because it still uses the listener's
        // descriptor in accept.
        closer.join();
        close(listener);
    }

    // A worker being destroyed cancels its exchange: a silent server with
    // limits far beyond the test's own time-out must not hold the lookup.
    void cancelEndsAnExchange()
    {
        WhoisPeer peer;
        peer.answerAll(WhoisPeer::Reply{"", WhoisPeer::StaySilent});
        std::atomic<bool> cancel{false};
        whois_limits limits{600000, 600000, 600000, 1 << 20};
        limits.cancel = &cancel;
        const std::string port = portText(peer);
        // The canceller waits until the peer has recorded the request, so the flag is set while
        // the client waits for a reply, not before it connects.
        std::thread canceller([&] {
            while (peer.requests().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            cancel = true;
        });
        QCOMPARE(taken(w_ask_limited("127.0.0.1", "192.0.2.1", port.c_str(), &limits)), QString("null"));
        canceller.join();
        // Exactly one request reached the peer, so cancelling did not make the client try again.
        QCOMPARE(peer.requests().size(), size_t(1));

        // Cancelled before it starts: no reply, whatever the server would say.
        peer.answerAll("answer\n");
        // The flag is still true, so this second exchange gives null even though the peer now
        // answers.
        QCOMPARE(taken(w_ask_limited("127.0.0.1", "192.0.2.1", port.c_str(), &limits)), QString("null"));
    }

    void nedrik()
    {
        // The cache date names its month in English under the user's locale too.
        const ProcessLocale user(QStringLiteral("de_DE"));
        // The test fails, with the reason, if the German locale cannot be set for the process.
        QVERIFY2(user.isSet(), qPrintable(user.error()));
        WhoisPeer peer;
        peer.answerAll(fixture("nedrik-single.txt"));
        pointAllAt(peer);
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik(ctx, "8.8.8.8"), 0);
        QCOMPARE(QString(ctx->origin_as), QString("15169"));
        QCOMPARE(QString(ctx->prefix), QString("8.8.8.0/24"));
        QCOMPARE(QString(ctx->as_path), QString("3356 15169"));
        QCOMPARE(QString(ctx->org_name), QString("Google LLC")); // the first of two
        QCOMPARE(QString(ctx->net_name), QString("GOOGLE"));
        QCOMPARE(qint64(ctx->cache_date), qint64(1765540800));
        // Under the German locale the month abbreviation is checked to be the English "Dec".
        QVERIFY(QString(ctx->cache_date_text).contains("-Dec-25 "));
        // The whole lookup is one request with a single line end.
        QCOMPARE(peer.requests(), std::vector<std::string>{"8.8.8.8\n"});

        // Answers already found stay; w_reinit clears them but keeps the limits.
        ctx->limits.idle_ms = 1234;
        // A second lookup with a different reply leaves origin_as at 15169, because fields already
        // found are not overwritten.
        peer.answerAll("origin-as: 64500\norg-name: Other\n");
        QCOMPARE(w_lookup_all_nedrik(ctx, "8.8.8.8"), 0);
        QCOMPARE(QString(ctx->origin_as), QString("15169"));
        // w_reinit returns the same context. It resets the answers to "?" and empties the date
        // text, but keeps limits.idle_ms at the 1234 set above.
        QCOMPARE(w_reinit(ctx), ctx);
        QCOMPARE(QString(ctx->origin_as), QString("?"));
        QCOMPARE(QString(ctx->cache_date_text), QString());
        QCOMPARE(ctx->limits.idle_ms, 1234);
        w_close(ctx);
    }

    void nedrikOwnServer()
    {
        WhoisPeer table;
        WhoisPeer own;
        own.answerAll("origin-as: 64501\n");
        pointAllAt(table);
        _whois_context *ctx = w_init();
        // A "host:port" text in ctx->server sends the lookup to that server instead of the
        // endpoint table. The table peer's zero connections prove this.
        snprintf(ctx->server, sizeof ctx->server, "127.0.0.1:%d", own.port());
        QCOMPARE(w_lookup_all_nedrik(ctx, "192.0.2.1"), 0);
        QCOMPARE(QString(ctx->origin_as), QString("64501"));
        QCOMPARE(table.connections(), 0);
        w_close(ctx);
    }

    void riswhois()
    {
        WhoisPeer peer;
        peer.answerAll(fixture("ris-single.txt"));
        pointAllAt(peer);
        _whois_context *ctx = w_init();
        // RIS is sent "-1 -M" before the address. Its descr value fills both org_name and
        // net_name, and as_path stays "?" because RIS gives none.
        QCOMPARE(w_lookup_all_riswhois(ctx, "193.0.6.139"), 0);
        QCOMPARE(QString(ctx->origin_as), QString("3333"));
        QCOMPARE(QString(ctx->prefix), QString("193.0.0.0/21"));
        const QString descr = "RIPE-NCC-AS Reseaux IP Europeens Network Coordination Centre (RIPE NCC), NL";
        QCOMPARE(QString(ctx->org_name), descr);
        QCOMPARE(QString(ctx->net_name), descr);
        QCOMPARE(QString(ctx->as_path), QString("?"));
        QCOMPARE(peer.requests(), std::vector<std::string>{"-1 -M 193.0.6.139\n"});
        // A null address gives -1.
        QCOMPARE(w_lookup_all_riswhois(ctx, nullptr), -1);
        w_close(ctx);
    }

    void longAnswersAreCut()
    {
        WhoisPeer peer;
        peer.answerAll("org-name: " + std::string(600, 'o') + "\n");
        pointAllAt(peer);
        _whois_context *ctx = w_init();
        QCOMPARE(w_lookup_all_nedrik(ctx, "8.8.8.8"), 0);
        // A 600-character org-name value is stored cut to 255 characters.
        QCOMPARE(strlen(ctx->org_name), size_t(255));
        w_close(ctx);
    }

    void asLookups_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("RADB most specific route")
            << int(radb_server) << fixture("radb.txt") << 15169 << QByteArray("8.8.8.8\n");
        QTest::newRow("RADB local-as")
            << int(radb_server) << fixture("radb-local-as.txt") << 64496 << QByteArray("8.8.8.8\n");
        QTest::newRow("RADB origin without route")
            << int(radb_server) << std::string("origin: AS1\n") << 0 << QByteArray("8.8.8.8\n");
        QTest::newRow("RADB not digits")
            << int(radb_server) << std::string("route: 8.8.8.0/24\norigin: AS15x\n") << 0
            << QByteArray("8.8.8.8\n");
        QTest::newRow("Nedrik") << int(nedrik_server) << fixture("nedrik-single.txt") << 15169
                                << QByteArray("8.8.8.8\n");
        QTest::newRow("RIS") << int(ripe_ris_server) << fixture("ris-single.txt") << 3333
                             << QByteArray("-1 -M 8.8.8.8\n");
        QTest::newRow("Cymru") << int(cymru_server) << fixture("cymru-single.txt") << 15169
                               << QByteArray("8.8.8.8\n");
        QTest::newRow("Cymru six digits")
            << int(cymru_server) << fixture("cymru-single-6digit.txt") << 212238 << QByteArray("8.8.8.8\n");
        QTest::newRow("Cymru NA") << int(cymru_server) << fixture("cymru-single-na.txt") << 0
                                  << QByteArray("8.8.8.8\n");
        QTest::newRow("Cymru one line")
            << int(cymru_server) << std::string("Error: no ASN or IP match on line 1.\n") << 0
            << QByteArray("8.8.8.8\n");
        QTest::newRow("Cymru 32-bit AS")
            << int(cymru_server) << std::string("AS | IP\n4200000001 | 8.8.8.8\n") << int(4200000001u)
            << QByteArray("8.8.8.8\n");
    }
    void asLookups()
    {
        QFETCH(int, server);
        QFETCH(std::string, reply);
        QFETCH(int, expected);
        QFETCH(QByteArray, request);
        WhoisPeer peer;
        peer.answerAll(reply);
        // Only the server under test is pointed at the peer. The others keep the endpoints
        // restored by cleanup.
        w_set_endpoint(static_cast<WhoisServer>(server), "127.0.0.1", peer.port());
        using AsLookup = int (*)(_whois_context *, const char *);
        // Picks the lookup that matches the server. Any other value, here only ripe_ris_server,
        // uses the RIS lookup.
        AsLookup lookup = server == radb_server     ? w_lookup_as
                          : server == nedrik_server ? w_lookup_as_nedrik
                          : server == cymru_server  ? w_lookup_as_cymru
                                                    : w_lookup_as_riswhois;
        _whois_context *ctx = w_init();
        QCOMPARE(lookup(ctx, "8.8.8.8"), expected);
        QCOMPARE(peer.requests(), std::vector<std::string>{request.toStdString()});
        w_close(ctx);
    }

    // ARIN, its second query for a list of networks, and the delegation to
    // RIPE and APNIC.
    void registries_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<std::string>("arin");
        QTest::addColumn<std::string>("delegated");
        QTest::addColumn<QString>("orgname");
        QTest::addColumn<QString>("netname");
        QTest::addColumn<int>("arinQueries");
        // arinQueries is how many requests one lookup sends to ARIN. It is 2 when the ARIN reply
        // lists networks and a handle query follows. A reply with no candidates gives null for
        // both names.
        QTest::newRow("single network")
            << QByteArray("8.8.8.8") << fixture("arin-single.txt") << std::string() << "Google LLC"
            << "GOGL" << 1;
        QTest::newRow("list of networks") << QByteArray("23.1.2.3") << fixture("arin-list.txt")
                                          << std::string() << "Akamai International B.V."
                                          << "AIBV-23-1-2" << 2;
        QTest::newRow("RIPE") << QByteArray("193.0.6.139") << fixture("arin-ripe.txt") << fixture("ripe.txt")
                              << "RIPE Network Coordination Centre"
                              << "RIPE-CIDR-193/RIPE-NCC" << 1;
        QTest::newRow("APNIC") << QByteArray("1.1.1.1") << fixture("arin-apnic.txt") << fixture("apnic.txt")
                               << "APNIC and Cloudflare DNS Resolver project"
                               << "APNIC-1/APNIC-LABS" << 1;
        QTest::newRow("list without candidates")
            << QByteArray("8.8.8.8") << std::string("# nothing here\n") << std::string() << "null"
            << "null" << 1;
    }
    void registries()
    {
        QFETCH(QByteArray, address);
        QFETCH(std::string, arin);
        QFETCH(std::string, delegated);
        QFETCH(QString, orgname);
        QFETCH(QString, netname);
        QFETCH(int, arinQueries);
        WhoisPeer arinPeer;
        WhoisPeer ripePeer;
        WhoisPeer apnicPeer;
        arinPeer.answerAll(arin);
        // The handle request gets its own fixture. Every other request to ARIN gets the row's ARIN
        // reply.
        arinPeer.answer("!NET-23-1-2-0-1", fixture("arin-handle.txt"));
        ripePeer.answerAll(delegated);
        apnicPeer.answerAll(delegated);
        w_set_endpoint(arin_server, "127.0.0.1", arinPeer.port());
        w_set_endpoint(ripe_server, "127.0.0.1", ripePeer.port());
        w_set_endpoint(apnic_server, "127.0.0.1", apnicPeer.port());

        _whois_context *ctx = w_init();
        // The org name and the net name are separate lookups, and each repeats its ARIN queries.
        // This is why ARIN sees 2 × arinQueries requests.
        QCOMPARE(taken(w_lookup_orgname(ctx, address.constData())), orgname);
        QCOMPARE(taken(w_lookup_netname(ctx, address.constData())), netname);
        w_close(ctx);

        const std::vector<std::string> asked = arinPeer.requests();
        QCOMPARE(int(asked.size()), 2 * arinQueries);
        // The first ARIN request is the bare address. In the list case the second is the handle
        // from the list, prefixed with "!".
        QCOMPARE(asked.front(), address.toStdString() + "\n");
        if (arinQueries == 2)
            QCOMPARE(asked[1], std::string("!NET-23-1-2-0-1\n"));
        // The RIPE peer must be asked only in the RIPE row: twice with the bare address, once for
        // each lookup. The APNIC peer's requests are not checked.
        const std::vector<std::string> expectRipe =
            QByteArray(QTest::currentDataTag()) == "RIPE"
                ? std::vector<std::string>(2, address.toStdString() + "\n")
                : std::vector<std::string>();
        QCOMPARE(ripePeer.requests(), expectRipe);
    }

    void noArinReply()
    {
        MessageContext m;
        m.ctx->verbosity = 1;
        m.ctx->limits = shortLimits();
        w_set_endpoint(arin_server, "127.0.0.1", refusedPort());
        QCOMPARE(taken(w_lookup_orgname(m.ctx, "8.8.8.8")), QString("null"));
        QCOMPARE(taken(w_lookup_netname(m.ctx, "8.8.8.8")), QString("null"));
        // Both lookups return null, and each writes its own "No reply" message.
        QCOMPARE(QString::fromStdString(takeMessages()), QString("No reply from 127.0.0.1.\n").repeated(2));
    }

    void otherRegistryBlocks_data()
    {
        QTest::addColumn<std::string>("reply");
        QTest::addColumn<QString>("netname");
        QTest::addColumn<QString>("orgname");
        QTest::newRow("prefix blocks, smaller wins")
            << std::string("inetnum: 10.0.0.0/8\nnetname: WIDE\norgname: Wide Org\n"
                           "inetnum: 10.1.0.0/16\nnetname: NARROW\norgname: Narrow Org\n"
                           "inetnum: 10.0.0.0/9\nnetname: LATER-WIDE\n")
            << "NARROW"
            << "Narrow Org";
        // A first block whose inetnum cannot be read still counts. Its descr is used when it has
        // no orgname.
        QTest::newRow("unreadable block first counts")
            << std::string("inetnum: somewhere\nnetname: FIRST\ndescr: First descr\n") << "FIRST"
            << "First descr";
        // Once a readable block is found, a later unreadable block is ignored.
        QTest::newRow("unreadable block after one found")
            << std::string(
                   "inetnum: 10.1.0.0/16\nnetname: GOOD\ndescr: Good\ninetnum: garbage\nnetname: BAD\n")
            << "GOOD"
            << "Good";
        // Without any inetnum line, no block is chosen and both names are null.
        QTest::newRow("no inetnum") << std::string("netname: FLOATING\ndescr: x\n") << "null"
                                    << "null";
    }
    void otherRegistryBlocks()
    {
        QFETCH(std::string, reply);
        QFETCH(QString, netname);
        QFETCH(QString, orgname);
        WhoisPeer peer;
        peer.answerAll(reply);
        // The endpoint is built directly instead of taken from the table, with the host and the
        // port as text in its fixed arrays.
        whois_endpoint endpoint{};
        snprintf(endpoint.host, sizeof endpoint.host, "127.0.0.1");
        snprintf(endpoint.port, sizeof endpoint.port, "%d", peer.port());
        _whois_context *ctx = w_init();
        QCOMPARE(taken(w_lookup_netname_other(ctx, "10.1.2.3", &endpoint)), netname);
        QCOMPARE(taken(w_lookup_orgname_other(ctx, "10.1.2.3", &endpoint)), orgname);
        w_close(ctx);
    }

    // Lookup threads share the client; each has its own context.
    void parallelLookups()
    {
        WhoisPeer peer;
        peer.answerAll(WhoisPeer::Reply{fixture("nedrik-single.txt"), WhoisPeer::CloseAfterReply, 3, 0, 1});
        pointAllAt(peer);
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        // Eight threads each do ten lookups with their own context, all against one peer, at the
        // same time.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&good] {
                for (int i = 0; i < 10; ++i) {
                    _whois_context *ctx = w_init();
                    if (w_lookup_all_nedrik(ctx, "8.8.8.8") == 0 && strcmp(ctx->origin_as, "15169") == 0 &&
                        ctx->cache_date_text[0])
                        ++good;
                    w_close(ctx);
                }
            });
        for (std::thread &thread : threads)
            thread.join();
        // All 8 × 10 = 80 lookups must succeed, each with AS 15169 and a date text that is not
        // empty.
        QCOMPARE(good.load(), 80);
    }
};

// Runs the test slots without creating an application object, since the tests need no event loop.
QTEST_APPLESS_MAIN(TestWhoisClient)
#include "tst_whoisclient.moc"
