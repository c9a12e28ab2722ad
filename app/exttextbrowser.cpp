/*
 * Opens addresses in the desktop's browser through openWithDesktop(). When that fails, its
 * callback logs the error and puts up a warning box that it does not wait for. doSetSource() sends
 * links that name a host there and leaves every other link to QTextBrowser.
 */
#include "exttextbrowser.h"

#include "desktopopener.h"
#include "rvtlogger.h"

#include <QMessageBox>
#include <QPointer>

ExtTextBrowser::ExtTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    // Navigation is ours to decide; Qt's own external-link handling stays off.
    setOpenExternalLinks(false);
}

void ExtTextBrowser::LaunchDefaultBrowser(const QString &text, QWidget *messageParent)
{
    // Guarded pointer: if the window is gone before the callback runs, the failure is only logged.
    QPointer<QWidget> parent(messageParent);
    openWithDesktop(QUrl(text), [parent, text](bool ok, const QString &error) {
        if (ok)
            return;
        RVTLogger::WriteToLog(0, QObject::tr("Opening %1 failed: %2").arg(text, error));
        if (!parent)
            return;
        // Not waited for; the box goes with its window.
        auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Ruvanta"),
                                    QObject::tr("No web browser could open %1: set up a default "
                                                "browser for the desktop.")
                                        .arg(text),
                                    QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    });
}

void ExtTextBrowser::doSetSource(const QUrl &url, QTextDocument::ResourceType type)
{
    if (!url.host().isEmpty()) {
        LaunchDefaultBrowser(url.toString(), window());
        return;
    }
    QTextBrowser::doSetSource(url, type);
}
