#pragma once

#include <QDialog>

#include <memory>

namespace Ui
{
class AboutDialogClass;
}

// The about box: shown modal without waiting, closed by "OK".
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::AboutDialogClass> ui;
};
