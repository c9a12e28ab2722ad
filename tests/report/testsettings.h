#pragma once

// Points QSettings at a private folder for the test process, so tests can
// write and clear settings without touching the user's own.
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

class TestSettings
{
public:
    TestSettings()
    {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QCoreApplication::setOrganizationName("RuvantaTests");
        QCoreApplication::setApplicationName("Ruvanta");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings().clear();
    }

private:
    QTemporaryDir dir;
};
