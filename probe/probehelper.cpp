#include "probehelper.h"

#include "echoidentifier.h"
#include "probechannel.h"
#include "proberequest.h"
#include "probewire.h"
#include "sourceport.h"
#include "tracerelay.h"
#include "velt.h"
#include "wirebuffer.h"

#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <memory>
#include <system_error>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace
{

std::atomic<int> runningTraces{0};

// Forwards a trace's reports to the window; a window that went away stops
// the trace. The engine prints a line in fragments (a hop's number, each
// reply, the line end); the window shows a line once it is whole, so text
// goes as whole lines, a message each rather than one per fragment, and
// before any other report.
class WireRelay : public VeltRelay
{
public:
    WireRelay(int fd, _velt_session_params *session) : m_fd(fd), m_session(session) {}

    void text(int severity, const char *text) override
    {
        // Well below what the window reads as one text.
        constexpr size_t heldAtMost = 16 * 1024;
        if (!m_heldText.empty() && severity != m_heldSeverity)
            sendText();
        m_heldSeverity = severity;
        m_heldText += text;
        if ((!m_heldText.empty() && m_heldText.back() == '\n') || m_heldText.size() >= heldAtMost)
            sendText();
    }
    void autoPorts(int sport, int dport) override
    {
        sendText();
        WireWriter w(ProbeAutoPortsMessage);
        w.put<int32_t>(sport);
        w.put<int32_t>(dport);
        send(w.bytes);
    }
    void traceStarted(const struct timeval &start) override { sendTime(ProbeStartedMessage, start); }
    void traceFinished(const struct timeval &finish) override { sendTime(ProbeFinishedMessage, finish); }
    void ended(int code, const char *message) override
    {
        sendText();
        for (const std::string &part : probe_encode_record(m_session, code, message))
            send(part);
        VeltSessionStop(m_session);
    }

    // Sends the text held back, whole line or not.
    void sendText()
    {
        if (m_heldText.empty())
            return;
        WireWriter w(ProbeTextMessage);
        w.put<int32_t>(m_heldSeverity);
        w.putText(m_heldText);
        m_heldText.clear();
        send(w.bytes);
    }

private:
    void sendTime(char kind, const struct timeval &t)
    {
        sendText();
        WireWriter w(kind);
        w.put<int64_t>(t.tv_sec);
        w.put<int64_t>(t.tv_usec);
        send(w.bytes);
    }
    void send(const std::string &message)
    {
        if (!probe_send(m_fd, message))
            VeltSessionStop(m_session);
    }

    int m_fd;
    _velt_session_params *m_session;
    std::string m_heldText; // text of a line not yet whole
    int m_heldSeverity = 0;
};

// One trace of the helper: its socket, its reports, its source port.
struct HelperTrace {
    HelperTrace(int socket, _velt_session_params *session) : fd(socket), relay(socket, session) {}
    int fd;
    WireRelay relay;
    ProbeSourcePort sourcePort;
};

void onEvent(_velt_session_params *session, int code, void *param)
{
    velt_relay_event(static_cast<HelperTrace *>(session->host)->relay, session, code, param);
}

void onError(_velt_session_params *session, int code, void *param)
{
    const int savedErrno = errno;
    velt_relay_error(static_cast<HelperTrace *>(session->host)->relay, session, code, param, savedErrno);
}

void refuse(int fd, const std::string &why, bool wait = true)
{
    WireWriter w(ProbeRefusedMessage);
    w.putText(why);
    probe_send(fd, w.bytes, wait);
}

// Ends a trace before it sent anything, saying why.
int refuseTrace(_velt_session_params *s, const std::string &why)
{
    auto *trace = static_cast<HelperTrace *>(s->host);
    trace->relay.sendText();
    refuse(trace->fd, why);
    VeltSessionStop(s);
    return 0;
}

// The engine's check of the source, once the source address is known:
// a port that another socket of this host uses is refused, a random one
// is drawn again; what cannot be checked is refused. An echo trace has
// no port: it gets an identifier of the helper's choosing instead.
int checkTraceSource(_velt_session_params *s)
{
    auto *trace = static_cast<HelperTrace *>(s->host);
    std::string why;
    try {
        if (s->protocol == VeltProtocolICMP || s->protocol == VeltProtocolRFC1393) {
            uint16_t identifier;
            if (!probe_choose_echo_identifier(&identifier, &why))
                return refuseTrace(s, "no echo identifier could be chosen: " + why);
            s->echo_identifier = identifier;
            return 1;
        }
        const int protocol = s->protocol == VeltProtocolUDP ? IPPROTO_UDP : IPPROTO_TCP;
        const uint32_t address = s->local_addr.s_addr;
        ProbeSourcePort::Claim claim = trace->sourcePort.claim(protocol, address, s->sport, &why);
        for (int tries = 0; claim == ProbeSourcePort::InUse && s->random_sport && tries < 100; ++tries) {
            const int port = probe_random_port_lowest + int(velt_random(s) % probe_random_port_count);
            claim = trace->sourcePort.claim(protocol, address, port, &why);
            if (claim == ProbeSourcePort::Claimed)
                s->sport = port;
            else if (claim == ProbeSourcePort::InUse)
                why = "no free source port on this host";
        }
        if (claim == ProbeSourcePort::Claimed)
            return 1;
    } catch (const std::bad_alloc &) {
        why = "the helper ran out of memory";
    }
    return refuseTrace(s, why);
}

// Runs the engine on a thread of its own while this one watches the
// window's end of the socket: anything from the window, or its close,
// stops the trace at once.
void runTrace(int fd, _velt_session_params *session)
{
    const int done = eventfd(0, EFD_CLOEXEC);
    if (done < 0) {
        refuse(fd, "the helper has no descriptor left for the trace");
        return;
    }
    std::thread engine;
    try {
        engine = std::thread([session, done] {
            VeltExecute(session);
            const uint64_t one = 1;
            if (write(done, &one, sizeof one) < 0) {
                // The watcher then waits for the window's close instead.
            }
        });
    } catch (const std::system_error &) {
        close(done);
        refuse(fd, "no thread for another trace");
        return;
    }
    struct pollfd watch[2] = {{fd, POLLIN, 0}, {done, POLLIN, 0}};
    while (poll(watch, 2, -1) < 0 && errno == EINTR) {
    }
    if (!(watch[1].revents & POLLIN))
        VeltSessionStop(session);
    engine.join();
    close(done);
}

// The trace's request: the first message on its socket that is neither
// empty nor cut, if one comes in time. A window that sends no request is
// not waited for long.
bool receiveRequest(int fd, std::string *message)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t deadline = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + probe_request_wait_ms;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = deadline - (int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        struct pollfd watch = {fd, POLLIN, 0};
        if (left <= 0 || poll(&watch, 1, int(left)) == 0)
            return false;
        const int got = probe_receive(fd, message);
        if (got == 1)
            return true;
        if (got == 0 || (errno != EINTR && errno != EMSGSIZE && errno != ENOMSG))
            return false;
    }
}

void runRequest(int fd, const std::string &message)
{
    ProbeRequest request;
    std::string refusal;
    if (!probe_decode_request(message.data(), message.size(), &request, &refusal)) {
        refuse(fd, refusal);
        return;
    }
    const std::unique_ptr<_velt_session_params, void (*)(_velt_session_params *)> session(VeltSessionOpen(),
                                                                                        VeltSessionClose);
    if (!session) {
        refuse(fd, "the helper ran out of memory");
        return;
    }
    std::string device;
    probe_apply_request(request, session.get(), &device);
    // The engine reads the target text while it runs.
    const std::string target = request.target;
    session->target_text = target.c_str();
    HelperTrace trace(fd, session.get());
    session->host = &trace;
    session->source_check = checkTraceSource;
    runTrace(fd, session.get());
}

// Counted in runningTraces by the caller.
void serveTrace(int fd)
{
    try {
        std::string message;
        if (receiveRequest(fd, &message))
            runRequest(fd, message);
    } catch (const std::exception &) {
        // Out of memory or threads: the window hears the trace end (its
        // socket closes); the helper goes on serving the others.
    }
    close(fd);
    runningTraces.fetch_sub(1);
}

// A socket the window handed over must be a socket pair's end like the
// channel: anything else is not used.
bool isTraceSocket(int fd)
{
    int domain = 0, type = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
        return false;
    size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
}

} // namespace

void probe_helper_serve(int channel)
{
    VeltInitializeCallbacks(onError, onEvent);
    for (;;) {
        std::string message;
        int passed = -1;
        const int got = probe_receive_with_descriptor(channel, &message, &passed);
        if (got == 0)
            return;
        if (got < 0) {
            // A message too long, cut or empty is dropped; a broken channel ends.
            if (errno == EINTR || errno == EMSGSIZE || errno == ENOMSG)
                continue;
            return;
        }
        if (passed < 0)
            continue;
        if (message != std::string(1, ProbeOpenMessage) || !isTraceSocket(passed)) {
            close(passed);
            continue;
        }
        // Counted before a thread is made for it; beyond the limit refused
        // at once, without waiting on a window that does not read.
        if (runningTraces.fetch_add(1) >= probe_most_traces) {
            runningTraces.fetch_sub(1);
            refuse(passed, "too many traces at once", false);
            close(passed);
            continue;
        }
        try {
            std::thread(serveTrace, passed).detach();
        } catch (const std::system_error &) {
            refuse(passed, "no thread for another trace", false);
            close(passed);
            runningTraces.fetch_sub(1);
        }
    }
}
