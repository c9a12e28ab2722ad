#include "preferencesnotifier.h"

#include <QCoreApplication>

PreferencesNotifier *PreferencesNotifier::instance()
{
    // Lives with the application object, so nothing outlives the event loop.
    static PreferencesNotifier *notifier = [] {
        auto *created = new PreferencesNotifier;
        created->setParent(QCoreApplication::instance());
        return created;
    }();
    return notifier;
}
