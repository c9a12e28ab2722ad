#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui
{
class UpgradeDialogClass;
}

// Offers the newer version that the start-up check found.
class UpgradeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpgradeDialog(QWidget *parent = nullptr);
    ~UpgradeDialog() override;

    // The offer naming the server's version text, shown as plain text.
    void setOfferedVersion(const QString &version);
    std::unique_ptr<Ui::UpgradeDialogClass> ui;
};
