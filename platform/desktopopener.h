#pragma once

#include "backgroundprogram.h"

#include <QUrl>

// Opens a web address or a file with the desktop's default application
// through `xdg-open`, in the background. `done` hears whether it could: with
// no browser, or nothing set up for the file's type, it says why.
void openWithDesktop(const QUrl &url, BackgroundProgram::Done done);
