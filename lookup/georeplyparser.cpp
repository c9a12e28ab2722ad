#include "georeplyparser.h"

#include <QRegularExpression>
#include <algorithm>

namespace
{

struct Patterns {
    QRegularExpression recordStart, city, region, country, longitude, latitude;
};

QRegularExpression pattern(const char *text)
{
    return QRegularExpression(QLatin1String(text), QRegularExpression::CaseInsensitiveOption);
}

// Every marker is anchored at the start of its line, so that a value that
// happens to contain "City:" or "Latitude:" (an organisation's name) never
// sets that field, and an address must be the whole rest of its line: a
// longer or dotted-on text is not an address we asked for.
#define GEO_START(marker) R"(^\s*)" marker R"(\s*:\s*(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\s*$)"
#define GEO_TEXT(marker) R"(^\s*)" marker R"(\s*:\s*(.*))"
#define GEO_NUMBER(marker) R"(^\s*)" marker R"(\s*:\s*([\+\-\d\.]+))"

const Patterns &patternsFor(GeoReplyParser::Service service)
{
    static const Patterns netgeo{
        pattern(GEO_START("TARGET")), pattern(GEO_TEXT("CITY")),   pattern(GEO_TEXT("STATE")),
        pattern(GEO_TEXT("COUNTRY")), pattern(GEO_NUMBER("LONG")), pattern(GEO_NUMBER("LAT")),
    };
    static const Patterns nedrik{
        pattern(GEO_START("IP")),     pattern(GEO_TEXT("City")),        pattern(GEO_TEXT("Region")),
        pattern(GEO_TEXT("Country")), pattern(GEO_NUMBER("Longitude")), pattern(GEO_NUMBER("Latitude")),
    };
    return service == GeoReplyParser::Nedrik ? nedrik : netgeo;
}

#undef GEO_START
#undef GEO_TEXT
#undef GEO_NUMBER

// Both services end their lines with an HTML break.
const QRegularExpression &lineCut()
{
    static const QRegularExpression cut = pattern(R"((.*(?=<BR>)))");
    return cut;
}

double number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

GeoReplyParser::GeoReplyParser(Service service, const QStringList &batch)
    : service(service), asked(batch.cbegin(), batch.cend()), maxRecords(batch.size())
{
}

void GeoReplyParser::addLine(QString line)
{
    const QRegularExpressionMatch cut = lineCut().match(line);
    if (cut.hasMatch())
        line = cut.captured(1);

    const Patterns &p = patternsFor(service);
    const QRegularExpressionMatch start = p.recordStart.match(line);
    if (start.hasMatch()) {
        const QString ip = start.captured(1).trimmed();
        // A service answers only what it was asked; anything else (or a
        // second record for the same address) is not ours to cache.
        inRecord = records.size() < maxRecords && asked.contains(ip) && !seen.contains(ip);
        if (inRecord) {
            seen.insert(ip);
            Record record;
            record.item.ip = ip;
            records.append(record);
        }
        return;
    }
    if (!inRecord)
        return;

    Record &record = records.last();
    QRegularExpressionMatch m;
    if ((m = p.city.match(line)).hasMatch()) {
        record.item.city = m.captured(1).trimmed();
    } else if ((m = p.region.match(line)).hasMatch()) {
        record.item.region = m.captured(1).trimmed();
    } else if ((m = p.country.match(line)).hasMatch()) {
        record.item.country = m.captured(1).trimmed();
    } else if ((m = p.longitude.match(line)).hasMatch()) {
        record.item.longitude = number(m.captured(1).trimmed());
        record.hasLongitude = true;
    } else if ((m = p.latitude.match(line)).hasMatch()) {
        record.item.latitude = number(m.captured(1).trimmed());
        record.hasLatitude = true;
    }
}

QList<GeoItem> GeoReplyParser::answers() const
{
    QList<GeoItem> result;
    for (const Record &record : records) {
        GeoItem item = record.item;
        boundFields(item);
        if (!record.hasLatitude || !record.hasLongitude || !item.hasPosition())
            item.dropPosition();
        result.append(item);
    }
    return result;
}

int GeoReplyParser::latitudeRecords() const
{
    return int(
        std::count_if(records.cbegin(), records.cend(), [](const Record &r) { return r.hasLatitude; }));
}
