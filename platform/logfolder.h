// Where the daily log file lives.
#pragma once

#include <QString>

namespace Platform
{

// The folder of the daily log, ending with "/". The process runs as the
// real user after start-up, so the log goes to the user's state folder
// ($XDG_STATE_HOME/ruvanta/, by default ~/.local/state/ruvanta/) instead of
// a system-wide folder.
QString logFolder();

// Points the log at another folder (tests use a temporary one); an empty
// text goes back to the default.
void setLogFolder(const QString &folder);

} // namespace Platform
