#include "busybarpacer.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QProgressBar>

BusyBarPacer::BusyBarPacer(QProgressBar *bar) : QObject(bar), m_bar(bar)
{
    m_timer.setInterval(FrameMs);
    connect(&m_timer, &QTimer::timeout, this, &BusyBarPacer::step);
    bar->installEventFilter(this);
    if (bar->isVisible())
        m_timer.start();
}

void BusyBarPacer::step()
{
    // The style keeps its animation of a widget as a child of the widget; a
    // held animation takes no frames of the animation timer.
    for (QAbstractAnimation *animation :
         m_bar->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (animation->state() == QAbstractAnimation::Running)
            animation->pause();
        if (animation->state() == QAbstractAnimation::Paused)
            animation->setCurrentTime(animation->currentTime() + FrameMs);
    }
}

bool BusyBarPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Show)
            m_timer.start();
        else if (event->type() == QEvent::Hide)
            m_timer.stop();
    }
    return QObject::eventFilter(watched, event);
}
