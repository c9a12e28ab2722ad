#pragma once

#include "preferences.h"

#include <QDialog>

#include <memory>

namespace Ui
{
class PreferencesDialogClass;
}
class QLabel;

// Edits a copy of the preferences; OK writes them all at once and then
// announces the change through PreferencesNotifier, which every open window
// follows. The two "Restore Defaults" buttons set the owner window's
// advanced option panels at once and write nothing.
class PreferencesDialog : public QDialog
{
    Q_OBJECT
public:
    PreferencesDialog(QWidget *ownerWindow, QWidget *parent);
    ~PreferencesDialog() override;

    // The copy as the controls show it now.
    Preferences values() const;

public slots:
    void savesettings();
    void changprimgraphcolor();
    void changeanomalycolor1();
    void changeanomalycolor2();
    void changeanomalycolor3();
    void changeanomalycolor4();
    void on_AdvTResetButton_clicked();
    void on_AdvPResetButton_clicked();

public:
    // Lets the user pick the colour of one sample label; a cancelled chooser
    // leaves the sample as it was.
    void changeanomalycolor(QLabel *label);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill(const Preferences &p);

    std::unique_ptr<Ui::PreferencesDialogClass> ui;
    QWidget *ownerWindow;
};
