#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Runs a desktop helper program (`xdg-email`, `xdg-open`) in the background,
// without any of this process's capabilities. `done` hears how it ended (ok,
// or one line saying why it failed, with the program's own output) on the
// calling thread once it has. The program is left running when the
// application ends: a browser or mail program it started is the user's.
namespace BackgroundProgram
{

using Done = std::function<void(bool ok, const QString &error)>;

void run(const QString &program, const QStringList &args, Done done);

} // namespace BackgroundProgram
