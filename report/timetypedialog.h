#pragma once

#include <QDialog>
#include <memory>

namespace Ui
{
class TimeTypeDialogClass;
}

// Asks how long a timed trace runs: hours, minutes and seconds.
class TimeTypeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TimeTypeDialog(QWidget *parent);
    ~TimeTypeDialog() override;

    // Pixels beside the title that a window manager's title bar takes for
    // its icon and buttons.
    static constexpr int TitleBarAllowance = 140;

    std::unique_ptr<Ui::TimeTypeDialogClass> ui;
};
