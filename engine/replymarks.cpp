// Progress events of reply matching shared by the classic, multi-port and ICMP
// engines: a detailed event when verbose, else a one-character mark.
#include "replies.h"
#include "veltinternal.h"

namespace
{

bool detail_or_mark(_velt_session_params *s, int level, int detail, int mark, void *param = nullptr)
{
    if (s->verbosity >= level)
        velt_event(s, detail, param);
    else if (!s->quiet)
        velt_event(s, mark);
    return !velt_stopped(s);
}

} // namespace

bool velt_report_unmatched(_velt_session_params *s)
{
    // A trace that tells of its own frames only says nothing of others.
    if (s->own_frames_only)
        return !velt_stopped(s);
    return detail_or_mark(s, 1, EVT_NOT_MEANT_FOR_US, EVT_UNKNOWN_MARK);
}

bool velt_report_duplicate(_velt_session_params *s)
{
    return detail_or_mark(s, 1, EVT_DUPLICATE, EVT_DUPLICATE_MARK);
}

bool velt_report_match(_velt_session_params *s, velt_reply_info *info)
{
    return detail_or_mark(s, 2, EVT_REPLY_SOURCE, EVT_REPLY_MARK, info);
}
