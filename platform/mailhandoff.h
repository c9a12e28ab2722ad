#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// Opens a new, unsent message in the user's mail program with a subject, a
// body and attached files, through the desktop's `xdg-email`. The program
// runs in the background; `done` hears how it ended (ok, or the reason it
// failed) on the calling thread once it has.
class MailSender
{
public:
    using Done = std::function<void(bool ok, const QString &error)>;

    static void SendSingleFileToEmail(QString subject, QString message, QString file, Done done = {});
    // fileA is attached first.
    static void SendDoubleFileToEmail(QString subject, QString message, QString fileA, QString fileB,
                                      Done done = {});

    // The arguments given to `xdg-email`, one element each (never a shell
    // command line).
    static QStringList arguments(const QString &subject, const QString &message, const QStringList &files);

    // The process's own folder for files handed to the mail program: made
    // on first use, readable by the user alone (other users cannot plant
    // links under the fixed attachment names). Empty when it cannot be made.
    // It outlives the process once a hand-off succeeded: the mail program
    // may read its attachments only when the message is sent.
    static QString attachmentFolder();

    // At start-up: removes this user's attachment folders (of any process)
    // last changed before `before`; links and other users' folders are left.
    static void removeStaleFolders(const QDateTime &before);
    // At the program's end: removes this process's folder unless a mail
    // program was given files from it and may still read them.
    static void removeUnusedFolder();

private:
    static void start(const QStringList &args, Done done);
};
