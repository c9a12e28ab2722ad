/*
 * Finds the resources folder: an environment override, else share beside the installed binary,
 * else the source folder built in at compile time, always with a trailing slash.
 */
#include "resourcesfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace
{

QString withSlash(const QString &folder)
{
    return folder.endsWith('/') ? folder : folder + '/';
}

} // namespace

QString resourcesFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("RUVANTA_RESOURCES");
    if (!fromEnvironment.isEmpty())
        return withSlash(fromEnvironment);
    // applicationDirPath needs an application object; without one, the installed folder is not
    // tried.
    if (QCoreApplication::instance()) {
        const QString installed =
            QDir(QCoreApplication::applicationDirPath() + "/../share/ruvanta").absolutePath();
        if (QFileInfo(installed).isDir())
            return withSlash(installed);
    }
    return withSlash(QStringLiteral(RUVANTA_SOURCE_RESOURCES));
}
