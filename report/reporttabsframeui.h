#pragma once

// The frame's generated form, for code outside the report library (the window,
// tests) that reaches the form's widgets: including the generated header
// through this one keeps their own form compiler from looking for the form.
#include "ui_reporttabsframe.h"
