#include "checkingupdatesdialog.h"
#include "ui_checkingupdatesdialog.h"

#include "versionchecker.h"

CheckingUpdatesDialog::CheckingUpdatesDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::CheckingUpdatesDialogClass>())
{
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    ui->UpgradeButton->hide();
    checker = new VersionChecker(this);
    connect(checker, &VersionChecker::VersionChecked, this, &CheckingUpdatesDialog::vercheckedhandler);
    connect(checker, &VersionChecker::VersionCheckError, this, &CheckingUpdatesDialog::vercheckerrhandler);
    checker->CheckVersion();
    ui->progressBar->setRange(0, 0);
}

CheckingUpdatesDialog::~CheckingUpdatesDialog()
{
    // The checker is a child, but it must stop reporting before the form
    // it reports into is gone.
    delete checker;
}

void CheckingUpdatesDialog::vercheckedhandler(QString verstr, QString build)
{
    disconnectChecker();
    if (isNewerVersion(verstr, build)) {
        showResult(tr("A newer version of RVT is available.\nClick \"Upgrade\" if you want to download "
                      "version %1 ?")
                       .arg(verstr.trimmed()),
                   true);
        return;
    }
    showResult(tr("You are running version %1.%2 build %3.\nNo newer version of the software was found.")
                   .arg(majorversion)
                   .arg(minorversion)
                   .arg(buildnumber),
               false);
}

void CheckingUpdatesDialog::vercheckerrhandler()
{
    disconnectChecker();
    // A failed check must not read as "nothing newer": the user would never
    // learn that the server could not be asked.
    // One pass of arg(), so a "%2" in the failure text stays text.
    showResult(tr("The update check failed: %1.\nYou are running version %2.%3 build %4.")
                   .arg(checker->errorText(), QString::number(majorversion), QString::number(minorversion),
                        QString::number(buildnumber)),
               false);
}

void CheckingUpdatesDialog::showResult(const QString &text, bool offerUpgrade)
{
    // Part of the text comes from the server: never let it become markup.
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(text);
    ui->UpgradeButton->setVisible(offerUpgrade);
    ui->CancelButton->setText(offerUpgrade ? tr("Ignore") : tr("OK"));
    ui->progressBar->setMaximum(1);
    ui->progressBar->hide();
    // The empty bar row would squeeze the result text in the fixed-size sheet.
    ui->frame->hide();
}

void CheckingUpdatesDialog::disconnectChecker()
{
    disconnect(checker, nullptr, this, nullptr);
}
