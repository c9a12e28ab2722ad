#include "timetypedialog.h"

#include "ui_timetypedialog.h"

// A window-modal sheet: the window waits for the answer before a timed Run starts.
TimeTypeDialog::TimeTypeDialog(QWidget *parent)
    : QDialog(parent, Qt::Sheet), ui(std::make_unique<Ui::TimeTypeDialogClass>())
{
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
}

TimeTypeDialog::~TimeTypeDialog() = default;
