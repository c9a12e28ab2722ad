// Runs one trace the way the program starts: the installation check and the
// change of user first (so it must be installed set-user-ID root and started
// by a plain user), then the engine with what is left. Prints the repliers of
// the path, one a line, "-" for a silent hop.
//
// usage: rawaccesstrace TARGET PROTOCOL [PORT]

#include "startupcheck.h"
#include "velt.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

int errors = 0;

void onError(_velt_session_params *session, int code, void *param)
{
    ++errors;
    std::fprintf(stderr, "engine error %d\n", code);
    VeltDefaultErrorHandler(session, code, param);
}

void onEvent(_velt_session_params *, int, void *)
{
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (!installationCheckPasses()) {
        std::fprintf(stderr, "not installed set-user-ID root\n");
        return 3;
    }
    std::string error;
    if (!keepOnlyRawNetworkAccess(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 4;
    }

    _velt_session_params *s = VeltSessionOpen();
    s->quiet = 1;
    s->resolve = 0;
    s->auto_ports = 0;
    s->timeout_ms = 300;
    s->max_ttl = 8;
    s->target_text = argv[1];
    const int protocol = std::atoi(argv[2]);
    if (protocol == VeltProtocolUDP)
        VeltSetupUDPMode(s);
    else
        s->protocol = protocol;
    if (argc > 3)
        s->dport = std::atoi(argv[3]);
    VeltInitializeCallbacks(onError, onEvent);
    VeltExecute(s);

    for (int hop = 0; s->hops && s->path_end_known && hop <= s->num_hops; ++hop) {
        const trace_packet *answered = nullptr;
        for (const trace_packet *p = s->hops[hop].probes; p; p = p->next_in_hop)
            if (p->reply_time.tv_sec != 0)
                answered = p;
        char text[INET_ADDRSTRLEN] = "-";
        if (answered)
            inet_ntop(AF_INET, &answered->replier, text, sizeof text);
        std::printf("%s\n", text);
    }
    const int status = errors == 0 && s->path_end_known ? 0 : 1;
    VeltSessionClose(s);
    return status;
}
