/*
 * Places and sizes the main window from rectangles alone. Clamping and cascading both use the
 * screen the frame overlaps most, and a cascaded frame is clamped last. A saved geometry record
 * becomes a frame with its margins. The first map zoom trims the tree's rectangle toward the map's
 * proportions.
 */
#include "windowplacement.h"

#include <QDataStream>

namespace
{

// The full map's proportions, in the units of the fitting rule.
const qint64 mapWidth = 2549;
const qint64 mapHeight = 1654;

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// The screen that `frame` overlaps most; the first when it overlaps none.
QRect screenOf(const QRect &frame, const QList<QRect> &screens)
{
    QRect best = screens.first();
    // Starts at -1 so a frame that overlaps nothing still takes the first screen; ties keep the
    // earlier screen.
    qint64 bestOverlap = -1;
    for (const QRect &screen : screens) {
        const qint64 area = overlap(frame, screen);
        if (area > bestOverlap) {
            best = screen;
            bestOverlap = area;
        }
    }
    return best;
}

} // namespace

QRect clampToScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty() || !frame.isValid())
        return frame;
    const QRect best = screenOf(frame, screens);
    QRect placed = frame;
    // Shrinking first lets the moves below always fit the frame inside the screen.
    placed.setWidth(qMin(frame.width(), best.width()));
    placed.setHeight(qMin(frame.height(), best.height()));
    if (placed.right() > best.right())
        placed.moveRight(best.right());
    if (placed.bottom() > best.bottom())
        placed.moveBottom(best.bottom());
    if (placed.left() < best.left())
        placed.moveLeft(best.left());
    if (placed.top() < best.top())
        placed.moveTop(best.top());
    return placed;
}

QRect cascadedFrame(const QRect &opener, int step, const QList<QRect> &screens)
{
    if (screens.isEmpty() || !opener.isValid())
        return opener.translated(step, step);
    const QRect area = screenOf(opener, screens);
    QRect frame = opener.translated(step, step);
    // Steps back instead: an opener at left 100 with step 30 gives left 70, not 130.
    if (frame.right() > area.right())
        frame.moveLeft(opener.left() - step);
    if (frame.bottom() > area.bottom())
        frame.moveTop(opener.top() - step);
    return clampToScreens(frame, screens);
}

QMargins frameMargins(const QRect &frame, const QRect &client)
{
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// QWidget::saveGeometry()'s record, version 3 (Qt 5.3 and later): the frame,
// the normal geometry, the screen's number, the maximised and full-screen
// flags, the screen's width and the geometry.
std::optional<FramePlacement> savedPlacement(const QByteArray &saved)
{
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame, normal, geometry;
    qint32 screen = 0, screenWidth = 0;
    quint8 maximized = 0, fullScreen = 0;
    stream >> magic >> major >> minor;
    // Another magic or major version is another format; the minor version is not checked.
    if (magic != 0x1D9D0CB || major != 3)
        return std::nullopt;
    stream >> frame >> normal >> screen >> maximized >> fullScreen >> screenWidth >> geometry;
    // A short record leaves the status not Ok; a geometry reaching outside the frame would give
    // negative margins.
    if (stream.status() != QDataStream::Ok || maximized || fullScreen || !frame.isValid() ||
        !geometry.isValid() || !frame.contains(geometry))
        return std::nullopt;
    return FramePlacement{frame, frameMargins(frame, geometry)};
}

std::optional<QRect> firstMapZoomRect(const QRect &treeGeometry)
{
    QRect r = treeGeometry;
    // A 1000×700 tree becomes 1000×620 here.
    r.setBottom(r.bottom() - 80);
    const qint64 w = r.width();
    const qint64 h = r.height();
    // Past this check, 1654·1000 = 1,654,000 exceeds 2549·620 = 1,580,380, so 25 comes off the
    // right, giving 975×620; equal proportions trim nothing.
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // mapHeight / h against mapWidth / w, compared without dividing.
    if (mapHeight * w > mapWidth * h)
        r.setRight(r.right() - 25);
    else if (mapWidth * h > mapHeight * w)
        r.setBottom(r.bottom() - 25);
    // The 25-pixel trim can still empty a small rectangle.
    if (r.width() <= 0 || r.height() <= 0)
        return std::nullopt;
    return r;
}
