// The main window's update check and its newer-version prompt.
#include "mainform.h"

#include <QEvent>

void MainForm::createVersionChecker() {}

void MainForm::startStartupUpdateCheck() {}

void MainForm::opencheckforupdates() {}

void MainForm::vercheckedhandler(QString, QString) {}

void MainForm::vercheckerrhandler() {}

void MainForm::handleNewVersion(QEvent *) {}
