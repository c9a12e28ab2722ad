// Started by tst_mailhandoff: one program's life with the mail hand-off's
// folder, whose end is what counts. Prints the folder's path, then, with
// "send", hands a file from it to the xdg-email first on PATH and waits for
// the outcome, and ends as the application does.
//   mailfolderprobe [send]
#include "mailhandoff.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString folder = MailSender::attachmentFolder();
    QTextStream(stdout) << folder << Qt::endl;
    if (folder.isEmpty())
        return 1;
    if (application.arguments().value(1) == QLatin1String("send")) {
        QFile file(folder + QStringLiteral("/RVTReport.csv"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.close();
        MailSender::SendSingleFileToEmail(QStringLiteral("s"), QStringLiteral("b"), file.fileName(),
                                          [](bool, const QString &) { QCoreApplication::quit(); });
        application.exec();
    }
    MailSender::removeUnusedFolder();
    return 0;
}
