#pragma once

#include <QObject>

// The one change signal of the preferences: the preferences dialog emits it
// once after it has stored the values. Whatever shows a preference (every
// open window, its report frame with the tree delegate and the charts)
// subscribes itself and reads the store again; the dialog reaches into no
// window.
class PreferencesNotifier : public QObject
{
    Q_OBJECT
public:
    static PreferencesNotifier *instance();

signals:
    void PreferencesChanged();

private:
    PreferencesNotifier() = default;
};
