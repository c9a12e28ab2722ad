// The wording of every engine event and error, shared by the console
// handlers and the GUI's log handlers so that both say the same sentences.
// The text arrives in fragments through a sink; a line ends where a fragment
// ends with a newline.
#pragma once

#include "velt.h"

enum VeltTextStyle {
    VeltConsoleStyle, // labels "Velt: " / "Velt warning: " and system error texts
    VeltLogStyle      // the bare sentences, as a window's log shows them
};

// Where a fragment should go; only the console handlers tell the two apart.
enum VeltTextStream { VeltStdout, VeltStderr };

typedef void (*VeltTextSink)(void *context, VeltTextStream stream, const char *text);

// Writes the text of one event. Side effects (status, now, start and finish
// time texts) are the handlers' business, not this function's.
void velt_event_text(_velt_session_params *session, int code, void *param, VeltTextStyle style,
                     VeltTextSink sink, void *context);

// Writes the text of one warning or error. `saved_errno` is the errno of the
// failing system call (console style appends its description).
void velt_error_text(_velt_session_params *session, int code, void *param, VeltTextStyle style,
                     int saved_errno, VeltTextSink sink, void *context);

// One probe of a report hop line (event 17).
void velt_packet_info_text(_velt_session_params *session, const _packetinfoevtparam *info, VeltTextSink sink,
                           void *context);

// An address, or its host name (and the address unless hostnames_only).
void velt_host_text(_velt_session_params *session, struct in_addr address, VeltTextSink sink, void *context);

// A session time as text with the given strftime format, local or UTC as
// the session says; local in the session's given zone, or else the
// process's. Returns `buffer`.
char *velt_time_text(const _velt_session_params *session, const struct timeval &time, const char *format,
                     char *buffer, size_t size);

// Seconds between two times, from their millisecond difference.
double velt_elapsed_seconds(const struct timeval &from, const struct timeval &to);
