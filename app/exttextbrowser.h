#pragma once

#include <QTextBrowser>

// A text browser whose links to web sites open in the desktop's browser;
// links within the document still navigate inside the browser.
class ExtTextBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit ExtTextBrowser(QWidget *parent = nullptr);

    // Opens the address in the desktop's browser; when none can, the log
    // hears why and `messageParent`, if given and still open, shows a box.
    static void LaunchDefaultBrowser(const QString &text, QWidget *messageParent = nullptr);

protected:
    // setSource() is no longer virtual in Qt 6; every navigation passes here.
    void doSetSource(const QUrl &url, QTextDocument::ResourceType type) override;
};
