#pragma once

// Plain geometry rules of the main window, apart from the window so tests
// can give them any screens and sizes.

#include <QList>
#include <QRect>

#include <optional>

// The window's frame rectangle moved, and shrunk where needed, into the
// screen it overlaps most (the first screen when it overlaps none), so a
// window stored on a screen that is gone opens where the user can see it.
QRect clampToScreens(const QRect &frame, const QList<QRect> &screens);

// The map rectangle that the first activation zooms to, from the report
// tree's geometry; none when the tree has no area to fit the map into.
std::optional<QRect> firstMapZoomRect(const QRect &treeGeometry);
