#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>

// Collects the shared resolver's announcements for one report frame and
// hands them over once per turn of the event loop. A 30-hop report resolving
// at once announces dozens of addresses in a row; each would otherwise walk
// the whole report tree and rebuild the synopsis page.
class ResolverAnswerQueue : public QObject
{
    Q_OBJECT

public:
    // asn: addresses announced by ipresolved, host: by nameaquired; both in
    // order of announcement, repeats kept.
    using Handler = std::function<void(const QStringList &asn, const QStringList &host)>;

    explicit ResolverAnswerQueue(QObject *parent = nullptr);

    void setHandler(Handler handler) { this->handler = std::move(handler); }

    void addAsn(const QString &ip);
    void addHost(const QString &ip);
    // Hands over what is pending now (also called by the timer).
    void flush();
    bool isPending() const { return !asn.isEmpty() || !host.isEmpty(); }

private:
    void schedule();

    QTimer timer;
    QStringList asn;
    QStringList host;
    Handler handler;
};
