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
        startPacing();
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
    m_sinceStep.start();
    if (m_timer.isActive())
        m_timer.start(); // the next frame a whole frame from now
}

void BusyBarPacer::startPacing()
{
    QWidget *window = m_bar->window();
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (m_window != m_bar)
            m_window->installEventFilter(this);
    }
    m_sinceStep.start();
    m_timer.start();
}

bool BusyBarPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_bar) {
        if (event->type() == QEvent::Show)
            startPacing();
        else if (event->type() == QEvent::Hide)
            m_timer.stop();
    } else if (watched == m_window && event->type() == QEvent::UpdateRequest && m_timer.isActive() &&
               m_sinceStep.elapsed() >= FrameMs * 3 / 4) {
        // The window is about to paint what changed (the busy animation
        // beside it ten times a second): a frame of the bar due about now
        // is painted with it, not in a paint of its own.
        step();
    }
    return QObject::eventFilter(watched, event);
}
