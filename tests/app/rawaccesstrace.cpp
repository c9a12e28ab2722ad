// Runs one trace as the window program does: started by the launcher
// (rawaccesslauncher, the program's own launcher built to start this
// instead, installed set-user-ID root and started by a plain user), it
// takes the probe helper's channel the launcher handed over and traces
// through it, while this process itself runs as the user with no capability
// and can open no raw socket. Prints the repliers of the path, one a line,
// "-" for a silent hop.
//
// usage: rawaccesslauncher TARGET PROTOCOL [PORT]

#include "probeclient.h"
#include "startupcheck.h"
#include "tracerelay.h"
#include "velt.h"
#include "windowlaunch.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

class PrintingRelay : public VeltRelay
{
public:
    void text(int severity, const char *text) override
    {
        if (severity == RelayError)
            std::fprintf(stderr, "%s", text);
    }
    void autoPorts(int, int) override {}
    void traceStarted(const struct timeval &) override {}
    void traceFinished(const struct timeval &) override {}
    void ended(int code, const char *message) override
    {
        endCode = code;
        if (message)
            std::fprintf(stderr, "ended with %d: %s\n", code, message);
    }
    int endCode = 1;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    if (runsAsRoot()) {
        std::fprintf(stderr, "the traced process runs as root\n");
        return 3;
    }
    const int channel = takeWindowChannel();
    if (channel < 0) {
        std::fprintf(stderr, "no channel from the launcher\n");
        return 4;
    }
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (raw >= 0) {
        std::fprintf(stderr, "the traced process itself could open a raw socket\n");
        return 5;
    }
    probe_client_install(channel);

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
    PrintingRelay relay;
    probe_client_execute(s, relay);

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
    const int status = relay.endCode == 0 && s->path_end_known ? 0 : 1;
    VeltSessionClose(s);
    return status;
}
