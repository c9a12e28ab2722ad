#include "processlocale.h"

#include <QProcess>

#include <clocale>

ProcessLocale::ProcessLocale(const QString &name) : m_previous(setlocale(LC_ALL, nullptr))
{
    const QString locale = name + QStringLiteral(".UTF-8");
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), name, QStringLiteral("-f"),
                                                  QStringLiteral("UTF-8"), m_folder.filePath(locale)});
    localedef.waitForFinished(120000);
    // Warnings also end with status 1; whether the locale loads tells.
    const QString output = QString::fromLocal8Bit(localedef.readAll()).trimmed();
    // LOCPATH only while the locale loads: a library that asks for a locale
    // of its own later (p11-kit does, when it is loaded) finds the system's.
    const QByteArray path = qgetenv("LOCPATH");
    const bool hadPath = qEnvironmentVariableIsSet("LOCPATH");
    qputenv("LOCPATH", m_folder.path().toLocal8Bit());
    const bool set = setlocale(LC_ALL, locale.toLocal8Bit().constData()) != nullptr;
    if (hadPath)
        qputenv("LOCPATH", path);
    else
        qunsetenv("LOCPATH");
    if (!set)
        m_error = QStringLiteral("localedef made no %1: %2 %3").arg(locale, localedef.errorString(), output);
}

ProcessLocale::~ProcessLocale()
{
    setlocale(LC_ALL, m_previous.constData());
}
