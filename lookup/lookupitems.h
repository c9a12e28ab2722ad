// Records of the shared resolver's caches, queues and result events.
#pragma once

#include <QString>

struct _velt_session_params;

// Where AS numbers and network names come from.
enum ASNDSType { RisSource = 0, NedrikSource = 1, CymruSource = 2 };

struct ASNItem {
    QString ip;
    int asn = 0;                             // 0: unknown
    QString network;                         // network name
    int sessId = 0;                          // session id of the asking trace
    _velt_session_params *session = nullptr; // the asking window's lookup session
};

struct HostNameItem {
    QString ip;
    QString hostName; // the address itself when the reverse lookup failed
};

struct GeoItem {
    QString ip;
    double longitude = 0.0;
    double latitude = 0.0;
    QString country;
    QString region;
    QString city;
    int sessId = 0;

    // A position off the globe (a damaged or hostile reply) projects to no
    // point of the map, and 0/0 is what the services give when they know no
    // position.
    bool hasPosition() const
    {
        return (latitude != 0.0 || longitude != 0.0) && latitude >= -90.0 && latitude <= 90.0 &&
               longitude >= -180.0 && longitude <= 180.0;
    }
    // An answer without a position is kept at 0/0: the address is settled
    // (a route waits no longer for it) and nothing draws it.
    void dropPosition()
    {
        latitude = 0.0;
        longitude = 0.0;
    }
};

// Longest texts an answer keeps, as the registry client's fixed records
// bound them (a network name in 32 bytes, a country, region or city in 50)
// and a host name as DNS bounds it. A longer text from a hostile or broken
// peer is cut, so every cached answer has a bounded size.
enum { NetworkNameMax = 32, PlaceNameMax = 50, HostNameMax = 255 };

// `text` cut to at most `max` characters, never inside a surrogate pair.
QString boundedText(const QString &text, int max);
void boundFields(ASNItem &item);
void boundFields(HostNameItem &item);
void boundFields(GeoItem &item);

// The dotted IPv4 address in `text`, in network order; false when the text
// is not exactly a dotted quad (such text never reaches a service).
bool parseIPv4(const QString &text, quint32 *networkOrder);
