// Turns the hop table of a finished trace into its report model.
#pragma once

class QObject;
class RVTRepModel;
struct _velt_session_params;

// Posts BeginReportEvent(sessionId) to `host` (when there is one), then adds
// to `model` one result per answered probe of every opened TTL, with the
// anomaly (HopAnomaly) of its hop, one unanswered result per probe an
// answering hop lost (in adaptive mode: only probes with flags the hop
// answered) and one per hop without replies; sets the model's first TTL,
// last hop and target address.
// Returns the reply code of the path's end: the code of the last answered
// probe at a hop not beyond the last hop, -10 when none was answered.
int ExtractReportInfo(QObject *host, RVTRepModel *model, const _velt_session_params *session, int sessionId);
