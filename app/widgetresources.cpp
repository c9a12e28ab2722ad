/*
 * Registers the widget resources once, however often it is called.
 */
#include "widgetresources.h"

#include <QtGlobal>

static void registerWidgets()
{
    Q_INIT_RESOURCE(widgets);
}

void initWidgetResources()
{
    static const bool done = (registerWidgets(), true);
    Q_UNUSED(done);
}
