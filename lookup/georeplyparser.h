// Reads the line-oriented replies of the two geolocation services.
#ifndef RUVANTA_LOOKUP_GEOREPLYPARSER_H
#define RUVANTA_LOOKUP_GEOREPLYPARSER_H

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

    // The records that carry coordinates, in reply order. A record at 0/0
    // that names no place is an empty answer, not a location.
    QList<GeoItem> located() const;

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

#endif
