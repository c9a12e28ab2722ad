#pragma once

// What the tests of a real main window share: a private settings store that
// keeps the window from reaching any outside service (no update check, no
// geolocation, registries only on a closed loopback port), and the window
// itself, shown.
#include "mainform.h"
#include "modalanswerer.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "testsettings.h"
#include "whois.h"

#include <QSettings>
#include <QtTest>

class WindowTestSettings : public TestSettings
{
public:
    WindowTestSettings()
    {
        QSettings settings;
        settings.setValue("general/chkupddisable", 1);
        settings.setValue("geo/enabled", 0);
        // Port 9 of loopback: nothing listens, a registry lookup fails at once.
        for (int server = 0; server < whois_server_count; ++server)
            w_set_endpoint(WhoisServer(server), "127.0.0.1", 9);
    }
};

// Shows the window at a size that shows the whole target bar; false when it
// never appears.
inline bool showWindow(MainForm *window)
{
    window->resize(1000, 700);
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// Base of the test classes that drive a window's report frame.
class WindowTest : public QObject
{
protected:
    // A Run is on exactly while the trace style box is disabled.
    bool running() const { return !frame->ui->TraceStyleComboBox->isEnabled(); }

    // Stop ends the Run at once: the window waits for its engine thread.
    void pressStop()
    {
        frame->ui->RunStopButton->click();
        QVERIFY(!running());
        QCOMPARE(frame->ui->RunStopButton->text(), QString("Trace"));
    }

    std::unique_ptr<WindowTestSettings> settings;
    std::unique_ptr<MainForm> window;
    ReportTabsFrame *frame = nullptr;
    std::unique_ptr<ModalAnswerer> answerer;
};
