/*
 * Hands the URL, fully percent-encoded, to xdg-open as its one argument.
 */
#include "desktopopener.h"

void openWithDesktop(const QUrl &url, BackgroundProgram::Done done)
{
    BackgroundProgram::run(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}, std::move(done));
}
