#pragma once

// Points QSettings at a private folder for the test process, so tests can
// write and clear settings without touching the user's own. A private store
// may raise the log level, so the daily log goes to a private folder too.
#include "logfolder.h"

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
        Platform::setLogFolder(logFolder().path());
    }

private:
    // One folder for the whole process: a log line written after one store
    // is gone must not recreate a removed folder.
    static const QTemporaryDir &logFolder()
    {
        static const QTemporaryDir folder;
        return folder;
    }

    QTemporaryDir dir;
};
