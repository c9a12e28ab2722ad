// The main window's preferences, option panels and window state in the settings.
#include "mainform.h"

#include "ui_mainform.h"

#include <QEvent>
#include <QSettings>

void MainForm::readprefs(bool) {}

void MainForm::loadprotocolports() {}

void MainForm::loadInspectorsSettings() {}

void MainForm::saveInspectorsSettings() {}

void MainForm::TogglePDOptions(bool) {}

void MainForm::ToggleTDOptions(bool) {}

void MainForm::openpreferences() {}

void MainForm::closeEvent(QCloseEvent *e)
{
    QMainWindow::closeEvent(e);
}

// The first window takes the geometry, splitter and tool bar of the window
// closed last.
void MainForm::restoreWindowState()
{
    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("general/geometry")).toByteArray());
    ui->CentralSplitter->restoreState(settings.value(QStringLiteral("general/layout")).toByteArray());
    splitterMoved();
    applyToolbarText(settings.value(QStringLiteral("general/tbtextvisible"), 1).toInt() != 0);
    placeToolbar();
}

// After the base class: the first activation and resizes.
void MainForm::handleWindowStateEvent(QEvent *e)
{
    if (e->type() == QEvent::Resize)
        placeToolbar();
}
