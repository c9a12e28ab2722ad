// Gives a test process its own network namespace (only a loopback interface)
// and its own view of /etc/resolv.conf, naming 127.0.0.1 as the only name
// server. The system resolver, QDnsLookup and the whois client then talk to
// peers the test starts on 127.0.0.1 (a DNS server on port 53, whois on 43)
// and can reach nothing else. Both namespaces end with the process, so
// nothing is left behind even when a test crashes.
#ifndef RUVANTA_TESTS_SUPPORT_PRIVATERESOLVER_H
#define RUVANTA_TESTS_SUPPORT_PRIVATERESOLVER_H

#include <QString>

// Call first in main, before any thread exists. Needs root; returns false
// with the reason otherwise.
bool enterPrivateResolver(QString *error);

// main() for a QtTest object that needs the private resolver; the tests ask
// privateResolverFailure() and skip when it is not empty.
#define RUVANTA_PRIVATE_RESOLVER_MAIN(TestObject)                                                            \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        QString failure;                                                                                     \
        if (!enterPrivateResolver(&failure))                                                                 \
            setPrivateResolverFailure(failure);                                                              \
        QApplication app(argc, argv);                                                                        \
        TestObject test;                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

void setPrivateResolverFailure(const QString &failure);
// Why the process has no private resolver; empty when it has one.
QString privateResolverFailure();

#endif
