// An authoritative name server for one test zone on 127.0.0.1:53 (UDP), for
// habits that dnsmasq cannot be given: how it treats queries for every
// record type (ANY), which RFC 8482 lets servers refuse, and names it never
// answers. Meant for a process inside enterPrivateNameService().
#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <memory>
#include <vector>

// Answers from the event loop of the thread that made it (a modal dialog's
// loop will do); the lookups asking it run on threads of their own.
class ZoneNameServer
{
public:
    enum AnyQueries {
        AnswersAny,     // every record of the name
        NotImplemented, // NOTIMP
        Refused,        // REFUSED
    };

    // zone: "test"; names outside it are refused. The zone's apex has a
    // start-of-authority record, and a name below it that has none of the
    // records added gets "no such name" (see refuseUnknownNames).
    ZoneNameServer(const QByteArray &zone, AnyQueries any);
    ~ZoneNameServer();
    ZoneNameServer(const ZoneNameServer &) = delete;
    ZoneNameServer &operator=(const ZoneNameServer &) = delete;

    bool isValid() const { return fd >= 0; }

    void addAddress(const QByteArray &name, const char *dotted);
    void addMailExchanger(const QByteArray &name, quint16 preference, const QByteArray &exchange);
    void addText(const QByteArray &name, const QByteArray &text);
    // Queries for this name, or any below it, get no answer at all, as from
    // a forwarder whose upstream is gone; one that refuses ANY still
    // refuses those itself.
    void addSilent(const QByteArray &name);
    // Queries for this name, or any below it, get a server failure
    // (SERVFAIL), as from a resolver that cannot reach the name's servers.
    void addFailing(const QByteArray &name);
    // Names inside the zone that own no records and have none below them
    // are refused rather than denied, as by servers that answer only for
    // the names they hold.
    void refuseUnknownNames() { unknownRefused = true; }

private:
    struct Record {
        QByteArray name; // lower case, no final dot
        quint16 type;
        QByteArray data; // wire format
    };

    void serve();
    QByteArray reply(const QByteArray &query) const;
    bool exists(const QByteArray &name) const;

    int fd = -1;
    QByteArray zone;
    AnyQueries any;
    std::vector<Record> records;
    std::vector<QByteArray> silent;
    std::vector<QByteArray> failing;
    bool unknownRefused = false;
    std::unique_ptr<QSocketNotifier> notifier;
};
