// The main window's update check and its newer-version prompt.
#include "mainform.h"

#include "checkingupdatesdialog.h"
#include "settingskeys.h"
#include "ui_mainform.h"
#include "upgradedialog.h"
#include "versionchecker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>

void MainForm::createVersionChecker()
{
    versionChecker = new VersionChecker(this);
}

void MainForm::startStartupUpdateCheck()
{
    const QSettings settings;
    if (SettingsKeys::readFlag(settings, SettingsKeys::UpdateCheckDisabled))
        return;
    connect(versionChecker, &VersionChecker::VersionChecked, this, &MainForm::vercheckedhandler);
    connect(versionChecker, &VersionChecker::VersionCheckError, this, &MainForm::vercheckerrhandler);
    ui->actionUpdate->setEnabled(false);
    versionChecker->CheckVersion();
}

void MainForm::opencheckforupdates()
{
    CheckingUpdatesDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        LaunchDefaultBrowser(productDownloadAddress(), this);
}

void MainForm::vercheckedhandler(QString verstr, QString build)
{
    if (isNewerVersion(verstr, build)) {
        // Posted, so the prompt opens from the event loop and not inside the
        // network client's signal.
        auto *offer = new NewVersionEvent;
        offer->versionText = verstr.trimmed();
        QCoreApplication::postEvent(this, offer);
    }
    vercheckerrhandler();
}

void MainForm::vercheckerrhandler()
{
    // The start-up check stays silent; the menu command is usable again.
    ui->actionUpdate->setEnabled(true);
    disconnect(versionChecker, nullptr, this, nullptr);
}

void MainForm::handleNewVersion(NewVersionEvent *offer)
{
    UpgradeDialog dialog(this);
    dialog.setOfferedVersion(offer->versionText);
    if (dialog.exec() == QDialog::Accepted)
        LaunchDefaultBrowser(QStringLiteral("%1/RVT/upgrade/").arg(productSiteAddress()), this);
}
