#pragma once

#include <QString>

// The folder that holds the map layer images, always ending with "/":
// $RUVANTA_RESOURCES when set, else <executable dir>/../share/ruvanta/ when it
// exists (installed), else the source tree's resources/map/ (running from the
// build folder).
QString resourcesFolder();
