// A private name service for tests of reverse lookups.
#pragma once

#include <QByteArray>
#include <QString>

// Moves the calling process into network and mount namespaces of its own,
// where /etc/hosts holds only `hostsText` and DNS goes to a loopback on
// which nothing listens, so that a reverse lookup is answered from the
// hosts text or fails at once, and no query leaves the machine. The
// process keeps a loopback interface of its own (loopback peers work).
//
// `resolverOptions` go to the "options" line of resolv.conf: a test that
// binds a silent name server on the loopback sets how long a lookup waits.
// The default leaves a name server on a loaded machine ten seconds to
// answer (one second proved too short under a parallel test run); a name
// its server leaves unanswered fails after that time.
//
// Call from main() before any thread or application object exists. Needs
// root; returns false with the reason otherwise.
bool enterPrivateNameService(const QByteArray &hostsText, QString *why,
                             const QByteArray &resolverOptions = "timeout:10 attempts:1");
