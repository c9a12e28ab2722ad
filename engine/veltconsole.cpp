// Console handlers: the engine's default callbacks, printing on the
// standard streams.
#include "veltinternal.h"
#include "veltmessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

// Only VeltStderr goes to stderr; every other stream value prints on stdout.
void console_sink(void *, VeltTextStream stream, const char *text)
{
    fputs(text, stream == VeltStderr ? stderr : stdout);
}

} // namespace

void print_host(_velt_session_params *session, struct in_addr address)
{
    velt_host_text(session, address, console_sink, nullptr);
}

void EvtPacketInfoDefaultHandler(_velt_session_params *session, _packetinfoevtparam *info)
{
    velt_packet_info_text(session, info, console_sink, nullptr);
}

void VeltDefaultEventHandler(_velt_session_params *session, int code, void *param)
{
    if (code == EVT_FINISHED)
        gettimeofday(&session->now, nullptr);
    velt_event_text(session, code, param, VeltConsoleStyle, console_sink, nullptr);
    if (code == EVT_DONE)
        session->status = -100;
    fflush(stdout);
}

void VeltDefaultErrorHandler(_velt_session_params *session, int code, void *param)
{
    // errno is saved first, before any later call can change it, and passed on to the text
    // builder.
    const int saved_errno = errno;
    velt_error_text(session, code, param, VeltConsoleStyle, saved_errno, console_sink, nullptr);
    // Only codes with a nonzero fatal status change session->status; the others leave it as it
    // was.
    if (const int status = velt_fatal_status(code))
        session->status = status;
    fflush(stdout);
}

void velt_printf(_velt_session_params *session, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text longer than 1023 bytes and terminates it, and the result is sent as an
    // EVT_TEXT event.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    velt_event(session, EVT_TEXT, text);
}
