// Sets the locale of this test process for the life of the object, as Qt
// sets the user's at start (setlocale(LC_ALL, "") with LANG=de_DE.UTF-8);
// the one before comes back after. The locale is built from the C
// library's sources (the locales package) into a folder of its own, so the
// machine need not have it installed. Only tests change the locale at run
// time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ProcessLocale
{
public:
    // `name` without its character set ("de_DE"); the locale is its UTF-8 one.
    explicit ProcessLocale(const QString &name);
    ~ProcessLocale();
    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;

    bool isSet() const { return m_error.isEmpty(); }
    // Why the locale could not be set.
    QString error() const { return m_error; }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous; // the process's locale before
    QString m_error;
};
