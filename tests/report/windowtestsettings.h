#pragma once

// What every test of a real main window needs: a private settings store that
// keeps the window from reaching any outside service (no update check, no
// geolocation), and registries that answer nowhere but on a closed loopback
// port.
#include "testsettings.h"
#include "whois.h"

#include <QSettings>

class WindowTestSettings : public TestSettings
{
public:
    WindowTestSettings()
    {
        QSettings settings;
        settings.setValue(QStringLiteral("General/chkupddisable"), 1);
        settings.setValue(QStringLiteral("geo/enabled"), 0);
        // Port 9 of loopback: nothing listens, a registry lookup fails at once.
        for (int server = 0; server < whois_server_count; ++server)
            w_set_endpoint(WhoisServer(server), "127.0.0.1", 9);
    }
};
