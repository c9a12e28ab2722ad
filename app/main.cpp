#include "mailhandoff.h"
#include "mainform.h"
#include "probeclient.h"
#include "processend.h"
#include "settingskeys.h"
#include "startupcheck.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    // Menu entries show no icons; the tool bar shows the same actions' icons.
    QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);

    // The check, the probe helper and the change of user come before the
    // application object and before any thread: the helper is split off
    // while the process is still root, and from then on this process, which
    // loads Qt and whatever plugins, fonts and images it is given, holds no
    // capability at all. Its traces run in the helper.
    const bool installed = installationCheckPasses();
    std::string error;
    const int probeChannel = installed ? startProbeHelper(&error) : -1;
    if ((installed && probeChannel < 0) || !becomeRealUser(&error)) {
        std::fprintf(stderr, "Ruvanta: %s.\n", error.c_str());
        return 1;
    }
    if (installed)
        probe_client_install(probeChannel);
    // Said on stderr as well, and first: also seen where nobody sees the box
    // (a start from a script, a launcher's log, no display at all).
    if (!installed)
        std::fprintf(stderr, "%s\n", kNotInstalledMessage);

    // Qt refuses a process that started set-user-ID; it now runs with the
    // user's own ids.
    QCoreApplication::setSetuidAllowed(true);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QLatin1String(SettingsKeys::OrganizationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(SettingsKeys::OrganizationDomain));
    QCoreApplication::setApplicationName(QLatin1String(SettingsKeys::ApplicationName));

    if (!installed) {
        QMessageBox::information(nullptr, QStringLiteral("Ruvanta"), QString::fromUtf8(kNotInstalledMessage),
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
