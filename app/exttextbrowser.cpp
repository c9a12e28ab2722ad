#include "exttextbrowser.h"

#include <QDesktopServices>

ExtTextBrowser::ExtTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // Navigation is ours to decide; Qt's own external-link handling stays off.
    setOpenExternalLinks(false);
}

void ExtTextBrowser::LaunchDefaultBrowser(const QString &text)
{
    // A browser that fails to start leaves nothing for the user to act on.
    QDesktopServices::openUrl(QUrl(text));
}

void ExtTextBrowser::doSetSource(const QUrl &url, QTextDocument::ResourceType type)
{
    if (!url.host().isEmpty()) {
        LaunchDefaultBrowser(url.toString());
        return;
    }
    QTextBrowser::doSetSource(url, type);
}
