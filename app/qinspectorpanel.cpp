/*
 * Draws a collapsible panel whose top 16 pixels are a painted title bar, and folds it to 17 pixels
 * high on a title-bar click. Collapsing records the current height and disables the layout, so the
 * children are not squeezed into the bar. Expanding restores that height as a fixed one and
 * re-enables the layout. The parent's layout is invalidated after each change, so neighbouring
 * widgets take up or give back the space.
 */
#include "qinspectorpanel.h"

#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

QInspectorPanel::QInspectorPanel(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // The layout places the children below the title bar.
    setContentsMargins(0, TitleBarHeight, 0, 0);
}

void QInspectorPanel::setExpanded(bool on)
{
    if (on == expanded)
        return;
    if (!on) {
        expandedHeight = height();
        if (layout())
            layout()->setEnabled(false);
        setFixedHeight(CollapsedHeight);
    } else {
        setFixedHeight(expandedHeight);
        if (layout())
            layout()->setEnabled(true);
    }
    expanded = on;
    if (parentWidget() && parentWidget()->layout())
        parentWidget()->layout()->invalidate();
}

void QInspectorPanel::setTitle(const QString &text)
{
    title = text;
    update();
}

void QInspectorPanel::mousePressEvent(QMouseEvent *event)
{
    // Presses below the title bar are swallowed too, so they never reach the parent.
    if (event->position().y() < TitleBarHeight)
        setExpanded(!expanded);
}

void QInspectorPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    const int w = width();

    // Corner-to-corner rectangles include both corners, hence the explicit points.
    p.setPen(Qt::gray);
    // With w = 100 the adjusted rectangle is 98 x 15. A one-pixel pen then outlines x 0 to 98 and
    // y 0 to 15, the same corners as the two points.
    p.drawRect(QRect(QPoint(0, 0), QPoint(w - 2, 15)).adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    p.drawLine(1, 1, w - 2, 1);
    p.drawLine(1, 1, 1, 15);

    QLinearGradient gradient(12, 2, 12, 15);
    gradient.setColorAt(0, QColor(255, 255, 255, 95));
    gradient.setColorAt(1, QColor(150, 150, 150, 100));
    p.fillRect(QRect(QPoint(2, 2), QPoint(w - 2, 15)), gradient);

    QStyleOption option;
    option.initFrom(this);
    option.state = QStyle::State_Children;
    // State_Open makes the style draw the branch indicator in its expanded form.
    if (expanded)
        option.state |= QStyle::State_Open;
    option.rect = QRect(QPoint(2, 2), QPoint(15, 15));
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &p, nullptr);

    p.setFont(font());
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
    p.drawText(QRect(QPoint(30, 2), QPoint(w - 2, 15)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               title);
}
