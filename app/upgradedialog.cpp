/*
 * Builds the window-modal upgrade offer from its designer form and names the offered version in
 * it.
 */
#include "upgradedialog.h"
#include "ui_upgradedialog.h"

UpgradeDialog::UpgradeDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::UpgradeDialogClass>())
{
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
}

UpgradeDialog::~UpgradeDialog() = default;

void UpgradeDialog::setOfferedVersion(const QString &version)
{
    // So text from the server is never read as markup.
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(tr("A newer version of RVT is available.\nDo you want to download version %1 ?").arg(version));
}
