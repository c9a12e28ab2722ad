// The engine callbacks of the GUI: every engine event and error becomes log
// text posted to the session's host (a QObject, the window of the trace),
// with the same sentences as the console handlers, without their labels.
// They run on the engine thread, and for registry messages (event 57) and
// failed AS look-ups (warning -26) on the lookup threads too.
#pragma once

#include "tracerelay.h"

#include <netinet/in.h>

struct _velt_session_params;
struct _packetinfoevtparam;

// The window's side of a trace's reports: log text and chosen ports posted
// to the session's host, the time texts kept by the engine thread, and the
// end made into the report and the exit event. On the engine thread.
class RVTRelay : public VeltRelay
{
public:
    explicit RVTRelay(_velt_session_params *session) : m_session(session) {}
    void text(int severity, const char *text) override;
    void autoPorts(int sport, int dport) override;
    void traceStarted(const struct timeval &start) override;
    void traceFinished(const struct timeval &finish) override;
    void ended(int code, const char *message) override;
    void idle() override;

private:
    _velt_session_params *m_session;
};

void RVTEventHandler(_velt_session_params *session, int code, void *param);
void RVTErrorHandler(_velt_session_params *session, int code, void *param);

// One probe of a report hop line (event 17).
void EvtPacketInfoRVTHandler(_velt_session_params *session, _packetinfoevtparam *info);

// An address, or its host name when the session resolves.
void rvt_print_host(_velt_session_params *session, struct in_addr address);
