// A real DNS server for tests: Debian's dnsmasq on 127.0.0.1 port 53,
// answering only from the records it is given (no upstream, no hosts file).
// Meant for a process inside enterPrivateNameService().
#pragma once

#include <QProcess>
#include <QStringList>

class DnsPeer
{
public:
    // records: dnsmasq options such as "--host-record=a.test,127.0.10.1",
    // "--mx-host=test,mx.test,10", "--cname=...", "--ptr-record=...".
    explicit DnsPeer(const QStringList &records);
    ~DnsPeer();

    // Starts dnsmasq and waits until it serves; false with the reason.
    bool start(QString *error);

private:
    QStringList records;
    QProcess process;
};
