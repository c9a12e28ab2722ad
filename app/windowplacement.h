#pragma once

// Plain geometry rules of the main window, apart from the window so tests
// can give them any screens and sizes.

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>

#include <optional>

// The window's frame rectangle moved, and shrunk where needed, into the
// screen it overlaps most (the first screen when it overlaps none), so a
// window stored on a screen that is gone opens where the user can see it.
QRect clampToScreens(const QRect &frame, const QList<QRect> &screens);

// The frame of a window opened from the window whose frame is `opener`: a
// step lower and to the right, or higher or to the left where that would
// leave the screen, so the two are told apart, and wholly on the screens.
QRect cascadedFrame(const QRect &opener, int step, const QList<QRect> &screens);

// A window's frame and the frame's margins around the window's own
// rectangle (its geometry).
struct FramePlacement {
    QRect frame;
    QMargins margins;
};

// The margins of `frame` around `client`.
QMargins frameMargins(const QRect &frame, const QRect &client);

// Where the window whose QWidget::saveGeometry() gave `saved` stood: its
// frame and margins. None for a maximised or full-screen window (whose
// normal place QWidget::restoreGeometry() restores) and for data of another
// format.
std::optional<FramePlacement> savedPlacement(const QByteArray &saved);

// The map rectangle that the first activation zooms to, from the report
// tree's geometry; none when the tree has no area to fit the map into.
std::optional<QRect> firstMapZoomRect(const QRect &treeGeometry);
