#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QProgressBar;
class QWidget;

// Paces the animation of a busy bar (a progress bar with range 0 to 0). The
// style animates such a bar at the display's rate, some sixty repaints a
// second for as long as a Run lasts, which alone cost a few percent of a
// core; a busy indicator needs a few frames a second. While the bar is
// shown, the style's animation is held and stepped forward by this pacer
// instead, by the time that has passed, so the bar moves at its usual speed
// in fewer, larger steps. A frame falls due with the next paint of the
// bar's window when there is one, so it costs no paint of its own. A style
// that does not animate its busy bar is left alone.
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
    void startPacing();

    QProgressBar *m_bar;
    QPointer<QWidget> m_window; // the bar's window, whose paints a frame may join
    QTimer m_timer;
    QElapsedTimer m_sinceStep;
};
