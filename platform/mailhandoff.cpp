#include "mailhandoff.h"

#include "backgroundprogram.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace
{

const QString Program = QStringLiteral("xdg-email");

} // namespace

QStringList MailSender::arguments(const QString &subject, const QString &message, const QStringList &files)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"),
                     message};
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
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder || !folder->isValid()) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ruvanta-mail-XXXXXX"));
        folder->setAutoRemove(false);
    }
    return folder->isValid() ? folder->path() : QString();
}

void MailSender::start(const QStringList &args, Done done)
{
    BackgroundProgram::run(Program, args, std::move(done));
}
