#pragma once

#include <QObject>
#include <QTimer>

class QProgressBar;

// Paces the animation of a busy bar (a progress bar with range 0 to 0). The
// style animates such a bar at the display's rate, some sixty repaints a
// second for as long as a Run lasts, which alone cost a few percent of a
// core; a busy indicator needs a few frames a second. While the bar is
// shown, the style's animation is held and stepped forward by this pacer
// instead, by the time that has passed, so the bar moves at its usual speed
// in fewer, larger steps. A style that does not animate its busy bar is
// left alone.
class BusyBarPacer : public QObject
{
public:
    static constexpr int FrameMs = 200;

    // Becomes a child of the bar.
    explicit BusyBarPacer(QProgressBar *bar);

    // Holds the style's running animation of the bar and moves it one frame on.
    void step();
    // Frames come while the bar is shown.
    bool isPacing() const { return m_timer.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QProgressBar *m_bar;
    QTimer m_timer;
};
