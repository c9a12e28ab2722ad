// Reads the line-oriented replies of the two geolocation services.
#pragma once

#include "lookupitems.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Fed one reply line at a time (without its line end). A record begins at a
// line naming an address and collects the field lines after it; only
// records of addresses the batch asked for count, each address once.
class GeoReplyParser
{
public:
    enum Service { NetGeo, Nedrik };

    GeoReplyParser(Service service, const QStringList &batch);

    void addLine(QString line);

    // The records of asked addresses, in reply order. One without usable
    // coordinates is the answer "no position" (see GeoItem::dropPosition).
    QList<GeoItem> answers() const;
    // How many of them held a latitude line: 0 when the service gave no
    // geolocation data at all.
    int latitudeRecords() const;

private:
    struct Record {
        GeoItem item;
        bool hasLatitude = false;
        bool hasLongitude = false;
    };

    Service service;
    QSet<QString> asked;
    QSet<QString> seen;
    int maxRecords;
    QList<Record> records;
    bool inRecord = false; // the current record is one we keep
};
