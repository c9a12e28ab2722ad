/*
 * Builds an output folder named after the running executable's file name, under a directory fixed
 * at build time. It creates the folder on each call if it is missing.
 */
#include "grabfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString grabFolder()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString dir = QStringLiteral(RUVANTA_TEST_OUTPUT_DIR "/") + program;
    QDir().mkpath(dir);
    return dir;
}
