// Where a test keeps the pictures and files it writes for a person to look at.
#pragma once

#include <QString>

// A folder of this test program's own under the build tree
// (test-output/<program name>/), created on first use. Never shared with
// another test program, so tests running side by side can't meet there.
QString grabFolder();
