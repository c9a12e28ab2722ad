#include "aboutdialog.h"
#include "exttextbrowser.h"
#include "ui_aboutdialog.h"

#include "widgetresources.h"

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialogClass>())
{
    initWidgetResources();
    ui->setupUi(this);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::on_pushButton_clicked()
{
    // The link shows the address it opens, so the form holds it once.
    ExtTextBrowser::LaunchDefaultBrowser(ui->pushButton->text(), this);
}
