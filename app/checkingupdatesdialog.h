#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui
{
class CheckingUpdatesDialogClass;
}
class VersionChecker;

// The menu's update check: a busy indicator while its own checker runs, then
// the result, with "Upgrade" when a newer version exists. Closing the dialog
// ends the check.
class CheckingUpdatesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CheckingUpdatesDialog(QWidget *parent = nullptr);
    ~CheckingUpdatesDialog() override;

public slots:
    void vercheckedhandler(QString verstr, QString build);
    void vercheckerrhandler();

private:
    void showResult(const QString &text, bool offerUpgrade);
    void disconnectChecker();

    std::unique_ptr<Ui::CheckingUpdatesDialogClass> ui;
    VersionChecker *checker;
};
