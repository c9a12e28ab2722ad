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
    // records added gets "no such name".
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
    std::unique_ptr<QSocketNotifier> notifier;
};
