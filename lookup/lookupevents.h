// Answers of the lookup workers, posted to the shared resolver.
#pragma once

#include "lookupitems.h"

#include "eventhandover.h"

#include <QEvent>

enum LookupEventType {
    ResolvedEventType = 2001,
    HostNameAcquiredEventType = 2010,
    GeoLocatedEventType = 2033,
    GeoUnavailableEventType = 2034,
};

// An AS answer (AS number 0: none). `source` names the data source the
// answer came from, so that answers of a source no longer chosen are dropped.
class ResolvedEvent : public QEvent
{
public:
    explicit ResolvedEvent(ASNDSType source) : QEvent(Type(ResolvedEventType)), source(source) {}
    ASNItem item;
    ASNDSType source;
};

class HostNameAcquiredEvent : public QEvent
{
public:
    HostNameAcquiredEvent() : QEvent(Type(HostNameAcquiredEventType)) {}
    HostNameItem item;
};

// A located address. `nedrik` names the geolocation source it came from.
class GeoLocatedEvent : public QEvent
{
public:
    explicit GeoLocatedEvent(bool nedrik) : QEvent(Type(GeoLocatedEventType)), nedrik(nedrik) {}
    GeoItem item;
    bool nedrik;
};

// The geolocation source gave no data for a batch.
class GeoUnavailableEvent : public QEvent
{
public:
    GeoUnavailableEvent() : QEvent(Type(GeoUnavailableEventType)) {}
    int sessId = 0; // session id of the last address of the batch
};
