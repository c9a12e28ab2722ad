#pragma once

#include <QString>

// What the target field says: the host, address or mail address to trace and
// the destination port or service it names. Plain functions, so the rules can
// be checked without a window.
struct DecodedTarget {
    QString target;  // host name, dotted address or mail address; empty when refused
    int port = -1;   // explicit destination port, 1 to 65535; -1 when none
    QString scheme;  // URL scheme whose service port applies when there is no port
    QString refusal; // why the text cannot be traced; empty when it can
};

// Decodes "scheme://[user@]host[:port][/path]" as a URL (a colon in its path
// is no port), and without a scheme "host", "host:port", "a.b.c.d:port",
// "name@domain[:port]". Refuses a port that is not a number from 1 to 65535
// (the same rule for every form), IPv6 addresses (the engine traces IPv4)
// and texts without a host.
DecodedTarget decodeTarget(const QString &text);

// The port of a service name for the protocol name ("tcp", "udp", "icmp")
// from the system's services database; -1 when it has none.
int servicePort(const QString &service, const QString &protocol);
