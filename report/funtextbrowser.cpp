#include "funtextbrowser.h"

#include <QCoreApplication>
#include <QUrlQuery>

FunTextBrowser::FunTextBrowser(QWidget *parent) : QTextBrowser(parent) {}

bool FunTextBrowser::parseScriptLink(const QUrl &url, QString &name, ScriptParams &params)
{
    // Only the page's own relative link: "http:execscript.fun" or
    // "file:///x/execscript.fun" are somebody else's.
    if (!url.scheme().isEmpty() || !url.authority().isEmpty())
        return false;
    if (url.path().toLower() != QLatin1String("execscript.fun"))
        return false;
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    int nameAt = -1;
    for (int i = 0; i < items.size() && nameAt < 0; ++i)
        if (items.at(i).first == QLatin1String("name"))
            nameAt = i;
    if (nameAt < 0 || items.at(nameAt).second.isEmpty())
        return false;
    name = items.at(nameAt).second;
    params = items;
    params.removeAt(nameAt);
    return true;
}

void FunTextBrowser::setSource(const QUrl &url)
{
    QString name;
    ScriptParams params;
    // Anything but a script link is refused: the page never navigates.
    if (parseScriptLink(url, name, params))
        QCoreApplication::postEvent(this, new ExecScriptEvent(name, params));
}

void FunTextBrowser::doSetSource(const QUrl &url, QTextDocument::ResourceType)
{
    setSource(url);
}

bool FunTextBrowser::event(QEvent *e)
{
    if (e->type() == QEvent::Type(ExecScriptEvent::EventType)) {
        const auto *script = static_cast<ExecScriptEvent *>(e);
        emit ExecScript(script->name, script->params);
        e->accept();
        return true;
    }
    return QTextBrowser::event(e);
}

QVariant FunTextBrowser::loadResource(int type, const QUrl &name)
{
    // The page's images are compiled in; a name from anywhere else (a file,
    // a relative path) is never read.
    if (name.scheme() == QLatin1String("qrc") || name.toString().startsWith(QLatin1String(":/")))
        return QTextBrowser::loadResource(type, name);
    return QVariant();
}
