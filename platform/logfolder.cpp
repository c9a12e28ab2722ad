/*
 * Gives the log folder, always ending with a slash: a set override if there is one, else the XDG
 * state folder, with both reads and writes behind one mutex.
 */
#include "logfolder.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace
{

QMutex folderMutex;
QString overrideFolder; // guarded by folderMutex

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString defaultFolder()
{
    // XDG says a relative value must be ignored.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative value falls back to .local/state under the home folder.
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return withSlash(state) + QStringLiteral("ruvanta/");
    return withSlash(QDir::homePath()) + QStringLiteral(".local/state/ruvanta/");
}

} // namespace

namespace Platform
{

QString logFolder()
{
    QMutexLocker lock(&folderMutex);
    if (!overrideFolder.isEmpty())
        return overrideFolder;
    return defaultFolder();
}

void setLogFolder(const QString &folder)
{
    QMutexLocker lock(&folderMutex);
    // An empty text clears the override; any other folder gets a trailing slash, so "/tmp/x"
    // becomes "/tmp/x/".
    overrideFolder = folder.isEmpty() ? QString() : withSlash(folder);
}

} // namespace Platform
