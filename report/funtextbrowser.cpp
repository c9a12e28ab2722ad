// The synopsis page's browser and its script links.
#include "funtextbrowser.h"

FunTextBrowser::FunTextBrowser(QWidget *parent) : QTextBrowser(parent) {}
