#pragma once

// Answers modal widgets a test provokes (a dialog run with exec(), a popup
// menu), as a user would: while it lives, a timer looks for an open widget
// of type T and hands each new one once to `answer`. The timer fires inside
// the modal's own event loop, so the call that opened it can return.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

template <typename T> class ModalPoll
{
public:
    explicit ModalPoll(std::function<void(T *)> answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, answer = std::move(answer)] {
            T *widget = qobject_cast<T *>(QApplication::activePopupWidget());
            if (!widget)
                widget = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!widget || !widget->isVisible() || widget == last)
                return;
            last = widget;
            ++answered;
            answer(widget);
        });
        timer.start(10);
    }

    int answered = 0;

private:
    QTimer timer;
    QPointer<T> last;
};
