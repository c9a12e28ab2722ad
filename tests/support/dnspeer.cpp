/*
 * Runs dnsmasq as a child process for the life of a DnsPeer. start() launches it with the fixed
 * options plus the given records, then blocks until its output says it is serving. The destructor
 * stops it. Merging stdout and stderr into one channel is what lets start() both spot the
 * readiness line and quote dnsmasq's complaints in its error.
 */
#include "dnspeer.h"

#include <QDeadlineTimer>

DnsPeer::DnsPeer(const QStringList &records) : records(records) {}

DnsPeer::~DnsPeer()
{
    // Asks it to stop first and kills it only if five seconds pass; the second wait reaps the
    // killed process.
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
}

bool DnsPeer::start(QString *error)
{
    QStringList arguments{QStringLiteral("--keep-in-foreground"),
                          QStringLiteral("--conf-file=/dev/null"),
                          QStringLiteral("--no-resolv"),
                          QStringLiteral("--no-hosts"),
                          QStringLiteral("--no-poll"),
                          QStringLiteral("--pid-file"),
                          QStringLiteral("--listen-address=127.0.0.1"),
                          QStringLiteral("--bind-interfaces"),
                          QStringLiteral("--port=53"),
                          QStringLiteral("--user=root"),
                          QStringLiteral("--log-facility=-")};
    // The records go after the fixed options, so each one reaches dnsmasq as a separate argument,
    // unchanged.
    arguments += records;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/sbin/dnsmasq"), arguments);
    if (!process.waitForStarted(5000)) {
        *error = QStringLiteral("dnsmasq: %1").arg(process.errorString());
        return false;
    }
    // dnsmasq reports "started" once its sockets are bound.
    QByteArray output;
    const QDeadlineTimer deadline(10000);
    // Output is kept across reads because "started" may arrive split over two of them. The single
    // deadline bounds the whole wait at ten seconds, not each read.
    while (!output.contains("started")) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired() ||
            !process.waitForReadyRead(int(deadline.remainingTime()))) {
            // Takes whatever was printed before giving up, so the error shows dnsmasq's own
            // message.
            output += process.readAll();
            *error = QStringLiteral("dnsmasq did not start: %1").arg(QString::fromLocal8Bit(output));
            return false;
        }
        output += process.readAll();
    }
    return true;
}
