#pragma once

// Base of the tests that build whole main windows: every test function
// starts with an empty private store, and ends with no window still holding
// the shared resolver.
#include "mainform.h"
#include "windowtestsettings.h"

#include <QtTest>

#include <memory>

class FreshWindowStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { settings = std::make_unique<WindowTestSettings>(); }
    void cleanup()
    {
        QCOMPARE(MainForm::GlobalResolver, nullptr);
        settings.reset();
    }

private:
    std::unique_ptr<WindowTestSettings> settings;
};
