/*
 * Cycles a list of image paths in the frame while running and shows an idle image otherwise.
 * start() runs the timer every interval() milliseconds; each tick calls nextshot(), which moves
 * the index on and repaints. paintEvent() holds its painter in `painter` only for that paint, so
 * DrawShot() draws only from within a paint. Each image is decoded once, at first use, into one of
 * two caches.
 */
#include "animationframe.h"
#include "ui_animationframe.h"
#include "widgetresources.h"

#include <QImage>
#include <QPainter>
#include <QTimer>

AnimationFrame::AnimationFrame(QWidget *parent)
    : QFrame(parent), timer(new QTimer(this)), ui(std::make_unique<Ui::AnimationFrameClass>())
{
    initWidgetResources();
    ui->setupUi(this);
    connect(timer, &QTimer::timeout, this, &AnimationFrame::nextshot);
}

AnimationFrame::~AnimationFrame() = default;

int AnimationFrame::AppendShot(const QString &path)
{
    // The first path appended doubles as the idle image unless one was set before; a later
    // setIdleShot() replaces it.
    if (idleShot.isEmpty() && shots.isEmpty())
        idleShot = path;
    shots.append(path);
    return shots.size();
}

int AnimationFrame::interval() const
{
    // With 10 frames a second this gives 100 ms.
    return 1000 / framesPerSecond;
}

void AnimationFrame::start()
{
    running = true;
    timer->start(interval());
}

void AnimationFrame::stop()
{
    timer->stop();
    // Back to the first frame and an idle paint, so a later start() begins at frame 0.
    currentShot = 0;
    running = false;
    update();
}

void AnimationFrame::nextshot()
{
    // Wraps round: with 12 shots, index 11 goes back to 0.
    if (++currentShot >= shots.size())
        currentShot = 0;
    repaint();
}

void AnimationFrame::DrawShot(int index)
{
    // Outside paintEvent the painter is null, so a call from elsewhere draws nothing.
    if (index < 0 || index >= shots.size() || !painter)
        return;
    drawCentred(*painter, decoded(shots.at(index), true));
}

const QImage &AnimationFrame::decoded(const QString &path, bool frame)
{
    // Frames and the idle image are kept apart because only frames are converted; the same path
    // could be in both.
    QHash<QString, QImage> &cache = frame ? decodedFrames : decodedIdle;
    auto it = cache.find(path);
    if (it == cache.end()) {
        QImage image(path);
        if (frame)
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        it = cache.insert(path, image);
    }
    return *it;
}

void AnimationFrame::drawCentred(QPainter &p, const QImage &image)
{
    const QRect r = rect();
    p.drawImage(r.left() + (r.width() - image.width()) / 2, r.top() + (r.height() - image.height()) / 2,
                image);
}

void AnimationFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    painter = &p;
    if (running)
        DrawShot(currentShot);
    else if (!idleShot.isEmpty())
        drawCentred(p, decoded(idleShot, false));
    painter = nullptr;
}
