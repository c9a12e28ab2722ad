#pragma once

// What the tests that drive a real main window's report frame share: the
// window's private settings and the window itself, shown.
#include "mainform.h"
#include "modalanswerer.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "windowtestsettings.h"

#include <QtTest>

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
    bool running() const { return frame->isRunning(); }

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
