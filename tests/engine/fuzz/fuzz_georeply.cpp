// libFuzzer target for the geolocation reply parser of both services.
// Any reply: answers only for asked addresses, each once, positions on the
// globe. A reply written from the input's values: read back unchanged.
#include "georeplyparser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace
{

const QStringList batch = {"10.0.0.1", "10.0.0.12", "10.0.0.123", "192.168.1.1", "8.8.8.8"};

void check(bool condition)
{
    if (!condition)
        abort();
}

void anyReply(GeoReplyParser::Service service, const QString &reply)
{
    GeoReplyParser parser(service, batch);
    for (const QString &line : reply.split(QLatin1Char('\n')))
        parser.addLine(line);
    const QList<GeoItem> answers = parser.answers();
    check(answers.size() <= batch.size());
    check(parser.latitudeRecords() <= answers.size());
    QStringList seen;
    for (const GeoItem &item : answers) {
        check(batch.contains(item.ip) && !seen.contains(item.ip));
        seen << item.ip;
        check(item.hasPosition() || (item.latitude == 0.0 && item.longitude == 0.0));
    }
}

// A plain text of the input for a field value: no line breaks, no "<",
// no blanks at either end (the parser trims them).
QString fieldValue(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes)
        if (c >= 'A' && c <= 'z' && c != '\\' && c != '<')
            text += QLatin1Char(c);
    return text;
}

void roundTrip(GeoReplyParser::Service service, const uint8_t *data, size_t size)
{
    if (size < 6)
        return;
    const QString ip = batch[data[0] % batch.size()];
    // Inside the globe: off it the parser answers "no position".
    const double latitude = int(data[1] % 179) - 89 + data[2] / 256.0;
    const double longitude = int(data[3] % 359) - 179 + data[4] / 256.0;
    const QString city = fieldValue(QByteArray(reinterpret_cast<const char *>(data + 5), int(size - 5)));
    const bool nedrik = service == GeoReplyParser::Nedrik;
    const QString reply = QStringLiteral("%1: %2<BR>\n%3: %4<BR>\n%5: %6<BR>\n%7: %8<BR>\n")
                              .arg(nedrik ? "IP" : "TARGET", ip, nedrik ? "City" : "CITY", city,
                                   nedrik ? "Latitude" : "LAT", QString::number(latitude, 'f', 8),
                                   nedrik ? "Longitude" : "LONG", QString::number(longitude, 'f', 8));
    GeoReplyParser parser(service, batch);
    for (const QString &line : reply.split(QLatin1Char('\n')))
        parser.addLine(line);
    const QList<GeoItem> answers = parser.answers();
    check(answers.size() == 1);
    check(answers[0].ip == ip && answers[0].city == city);
    check(answers[0].latitude == QString::number(latitude, 'f', 8).toDouble());
    check(answers[0].longitude == QString::number(longitude, 'f', 8).toDouble());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (GeoReplyParser::Service service : {GeoReplyParser::NetGeo, GeoReplyParser::Nedrik}) {
        anyReply(service, reply);
        roundTrip(service, data, size);
    }
    return 0;
}
