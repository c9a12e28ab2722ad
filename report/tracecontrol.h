#pragma once

#include <QString>

class ASNResolver;
class QPrinter;
class ReportResolver;
class SynopsisGenerator;
struct _velt_session_params;

// Where the report frame's lookups and synopsis come from.
struct TraceLookupSources {
    ReportResolver *resolver = nullptr; // answers the report's addresses
    int sessionId = -1;                 // the current trace; answers of others are dropped
    _velt_session_params *lookupSession = nullptr;
    SynopsisGenerator *synopsis = nullptr;
    ASNResolver *sharedResolver = nullptr; // its data source and once-per-Run geolocation notice
};

// What the report frame asks of the window that hosts it. The window
// implements it; the frame finds it among its ancestors at construction and
// knows nothing else of the window, so the dependency runs one way only.
class TraceControl
{
public:
    // The window's option panels, whose enabled states a Run keeps.
    enum OptionPanel { StandardPanel, ProbeDetailsPanel, TracingDetailsPanel, OptionPanelCount };

    // Clears the report of the previous trace and starts a trace of the
    // dotted IPv4 `address` to `port` (the port box's value).
    virtual void startTrace(const QString &address, int port) = 0;
    // Stops a running trace and waits for it.
    virtual void stopTrace() = 0;

    // The protocol chosen in the option panels as a service protocol name:
    // "tcp", "udp" or "icmp".
    virtual QString protocolName() const = 0;
    virtual bool isOptionPanelEnabled(OptionPanel panel) const = 0;
    virtual void setOptionPanelEnabled(OptionPanel panel, bool enabled) = 0;
    // True while the window writes the port controls itself: such a change
    // is not the user's edit.
    virtual bool isLoadingPorts() const = 0;

    // The window's busy animation and status-bar busy bar.
    virtual void showBusy(bool busy) = 0;
    // The target's name is being looked up: says so in the status bar and
    // shows the busy indicator; an empty name ends that and puts back what
    // the status bar said before.
    virtual void showNameLookup(const QString &name) = 0;
    // The window's printer, whose choices persist for the window.
    virtual QPrinter *windowPrinter() = 0;
    virtual TraceLookupSources lookupSources() const = 0;

protected:
    ~TraceControl() = default;
};
