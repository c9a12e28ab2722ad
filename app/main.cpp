#include "mailhandoff.h"
#include "mainform.h"
#include "probeclient.h"
#include "processend.h"
#include "settingskeys.h"
#include "startupcheck.h"
#include "windowlaunch.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    // The window program runs as the user who started Ruvanta, with no
    // capability: the launcher made it so before its exec, and a start in
    // any other way gets no more. Its traces run in the launcher's probe
    // helper, reached through the channel the launcher handed over.
    if (runsAsRoot()) {
        std::fprintf(stderr, "Ruvanta: %s\n", kRootRefusedMessage);
        return 1;
    }
    std::string error;
    if (!becomeRealUser(&error)) {
        std::fprintf(stderr, "Ruvanta: %s.\n", error.c_str());
        return 1;
    }
    const bool notInstalled = takeNotInstalledArgument(argc, argv);
    const int probeChannel = takeWindowChannel();
    const char *refusal = probeChannel >= 0 ? nullptr
                          : notInstalled    ? kNotInstalledMessage
                                            : kStartThroughLauncherMessage;
    // Said on stderr as well, and first: also seen where nobody sees the box
    // (a start from a script, a launcher's log, no display at all).
    if (refusal)
        std::fprintf(stderr, "%s\n", refusal);
    else
        probe_client_install(probeChannel);

    // Menu entries show no icons; the tool bar shows the same actions' icons.
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(SettingsKeys::OrganizationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(SettingsKeys::OrganizationDomain));
    QCoreApplication::setApplicationName(QLatin1String(SettingsKeys::ApplicationName));
    // The desktop entry is the launcher's: the windows of this program
    // belong to it, whatever this program's own file is called.
    QGuiApplication::setDesktopFileName(QStringLiteral("ruvanta"));

    if (refusal) {
        QMessageBox::information(nullptr, QStringLiteral("Ruvanta"), QString::fromUtf8(refusal),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }

    // Attachments handed to a mail program a day ago have long been read.
    MailSender::removeStaleFolders(QDateTime::currentDateTime().addDays(-1));

    int status = 0;
    {
        MainForm window(nullptr, Qt::WindowFlags(), nullptr);
        window.show();
        QObject::connect(&application, &QApplication::lastWindowClosed, &application, &QApplication::quit);
        status = application.exec();
    }
    MailSender::removeUnusedFolder();
    // Lookups left hanging on a slow name server must not hold the exit.
    endProcess(status);
}
