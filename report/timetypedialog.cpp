#include "timetypedialog.h"

#include "ui_timetypedialog.h"

#include <algorithm>

// A window-modal sheet: the window waits for the answer before a timed Run starts.
TimeTypeDialog::TimeTypeDialog(QWidget *parent)
    : QDialog(parent, Qt::Sheet), ui(std::make_unique<Ui::TimeTypeDialogClass>())
{
    ui->setupUi(this);
    setWindowModality(Qt::WindowModal);
    // The title bar cut the title short at the form's width: the dialog grows
    // to show it whole, with room for the bar's buttons.
    resize(std::max(width(), fontMetrics().horizontalAdvance(windowTitle()) + TitleBarAllowance), height());
}

TimeTypeDialog::~TimeTypeDialog() = default;
