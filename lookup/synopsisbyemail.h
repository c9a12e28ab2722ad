// The synopsis of one analysed host: its DNS pages and, per address, the
// routing, registries and intercept sentences, as HTML texts.
#pragma once

#include <QStringList>

struct SynopsisByEmail {
    QStringList dnsPages;   // one page per address of the host; empty when it did not resolve
    QStringList routing;    // one sentence per address (one for an unresolved host)
    QStringList registries; // parallel to routing
    QStringList intercept;  // parallel to routing
    int selectedDns = 0;    // index of the address on show
    bool resolved = false;  // the host resolved: the page has a DNS section
};
