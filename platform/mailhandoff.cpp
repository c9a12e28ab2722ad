/*
 * Builds xdg-email argument lists and starts the program through BackgroundProgram, keeping one
 * attachment folder per process in the system temporary folder. handOffs counts hand-offs that
 * started and have not failed; removeUnusedFolder deletes the folder only while that count is
 * zero. removeStaleFolders clears this user's old folders left by earlier runs.
 */
#include "mailhandoff.h"

#include "backgroundprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include <unistd.h>

namespace
{

const QString Program = QStringLiteral("xdg-email");
const QString FolderPrefix = QStringLiteral("ruvanta-mail-");

std::unique_ptr<QTemporaryDir> &folder()
{
    // Function-local static, so the folder object exists only after attachmentFolder first makes
    // it.
    static std::unique_ptr<QTemporaryDir> made;
    return made;
}

// Hand-offs started and not failed: their mail program may still read the
// folder's files, so it must stay.
std::atomic<int> handOffs{0};

} // namespace

QStringList MailSender::arguments(const QString &subject, const QString &message, const QStringList &files)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                     message};
    // Each file becomes its own "--attach" pair, in the order given.
    for (const QString &file : files)
        args << QStringLiteral("--attach") << file;
    return args;
}

void MailSender::SendSingleFileToEmail(QString subject, QString message, QString file, Done done)
{
    start(arguments(subject, message, {file}), std::move(done));
}

void MailSender::SendDoubleFileToEmail(QString subject, QString message, QString fileA, QString fileB,
                                       Done done)
{
    start(arguments(subject, message, {fileA, fileB}), std::move(done));
}

QString MailSender::attachmentFolder()
{
    std::unique_ptr<QTemporaryDir> &made = folder();
    // A folder that could not be made, or was removed, is tried again on the next call.
    if (!made || !made->isValid()) {
        made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + FolderPrefix +
                                               QStringLiteral("XXXXXX"));
        // Auto-remove is off, so destroying the object does not delete files a mail program may
        // still read.
        made->setAutoRemove(false);
    }
    return made->isValid() ? made->path() : QString();
}

void MailSender::removeStaleFolders(const QDateTime &before)
{
    const QDir temp(QDir::tempPath());
    const QFileInfoList entries = temp.entryInfoList({FolderPrefix + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        // The temporary folder is shared: only our own real folders go, never
        // what a link points at.
        if (entry.isSymLink() || entry.ownerId() != ::getuid() || entry.lastModified() >= before)
            continue;
        QDir(entry.filePath()).removeRecursively();
    }
}

void MailSender::removeUnusedFolder()
{
    std::unique_ptr<QTemporaryDir> &made = folder();
    if (made && made->isValid() && handOffs == 0)
        made->remove();
    // The object is released even when the folder stays, so a later call makes a fresh folder.
    made.reset();
}

void MailSender::start(const QStringList &args, Done done)
{
    // Counted before the start, since the outcome arrives later. Only a failure gives the count
    // back, so a successful hand-off keeps the folder.
    ++handOffs;
    BackgroundProgram::run(Program, args, [done = std::move(done)](bool ok, const QString &error) {
        if (!ok)
            --handOffs;
        if (done)
            done(ok, error);
    });
}
