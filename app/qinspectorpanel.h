#pragma once

#include <QString>
#include <QWidget>

// A collapsible panel with a painted title bar; a click in the title bar
// folds the panel down to the bar or restores its previous height.
class QInspectorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit QInspectorPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setExpanded(bool on);
    void setTitle(const QString &text);
    bool isExpanded() const { return expanded; }
    QString titleText() const { return title; }

    static constexpr int TitleBarHeight = 16;
    static constexpr int CollapsedHeight = 17;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool expanded = true;
    QString title = QStringLiteral("InspectorPanel");
    int expandedHeight = 0;
};
