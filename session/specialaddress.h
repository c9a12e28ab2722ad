#pragma once

#include <QString>

// True for addresses that are never asked of the registries and never placed
// on the map: texts that are not a dotted IPv4 address, and addresses of the
// special-purpose blocks (private, loopback, link-local, shared, documentation,
// benchmarking, multicast, reserved). ReportTabsFrame::isSpecialIP forwards here.
bool isSpecialIP(const QString &address);
