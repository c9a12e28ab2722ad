#pragma once

#include <QEvent>
#include <QList>
#include <QPair>
#include <QString>
#include <QTextBrowser>

using ScriptParams = QList<QPair<QString, QString>>;

// A click on one of the synopsis page's own links, carried from the click
// to the browser's ExecScript signal on a later turn of the event loop.
class ExecScriptEvent : public QEvent
{
public:
    enum { EventType = 5000 };

    ExecScriptEvent(const QString &name, const ScriptParams &params)
        : QEvent(Type(EventType)), name(name), params(params)
    {
    }

    QString name;        // the link's "name" item
    ScriptParams params; // the other items, in link order
};

// The synopsis page's browser. Its only links are in-page scripts
// ("execscript.fun?name=...&idx=..."): those become the ExecScript signal;
// every other link is refused and nothing is ever loaded from outside the
// application's compiled-in images.
class FunTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit FunTextBrowser(QWidget *parent = nullptr);

    // True for the page's own script link, with its name and other items.
    static bool parseScriptLink(const QUrl &url, QString &name, ScriptParams &params);

    bool event(QEvent *e) override;
    QVariant loadResource(int type, const QUrl &name) override;

public slots:
    void setSource(const QUrl &url);

signals:
    void ExecScript(QString name, QList<QPair<QString, QString>> Params);

protected:
    void doSetSource(const QUrl &url, QTextDocument::ResourceType type) override;
};
