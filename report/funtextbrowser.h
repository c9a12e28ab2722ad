#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTextBrowser>

// The synopsis page: a text browser whose in-page script links become the
// ExecScript signal instead of a navigation.
class FunTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit FunTextBrowser(QWidget *parent = nullptr);

signals:
    void ExecScript(QString name, QList<QPair<QString, QString>> Params);
};
