// Sets the time zone of this test process (TZ) for the life of the object;
// the one before comes back after. Only tests change TZ at run time.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

struct ProcessZone {
    QByteArray previous;
    bool had;
    explicit ProcessZone(const char *zone) : previous(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ProcessZone()
    {
        if (had)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        tzset();
    }
};
