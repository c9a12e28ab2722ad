/*
 * Runs one trace at a time in the helper over a fresh socket pair. install stores the process
 * channel. execute passes one end of a new pair over that channel with an open message, then sends
 * the encoded request on its own end. After that it reads messages until the trace ends, the
 * helper refuses, the helper goes away, or the session is stopped. If install has not been called,
 * the first send fails and execute reports the helper as gone.
 */
#include "probeclient.h"

#include "probechannel.h"
#include "proberequest.h"
#include "probewire.h"
#include "tracerelay.h"
#include "velt.h"
#include "wirebuffer.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

const char *const kProbeHelperGoneMessage =
    "Tracing is unavailable: the probe helper of Ruvanta has ended. Restart Ruvanta to trace again.";
const char *const kProbeRefusedMessage = "The trace was refused: ";

namespace
{

// The channel descriptor, or -1 before install. It is atomic because install and the trace threads
// read and swap it.
std::atomic<int> channel{-1};

// Reports a failure as an error line and then ends the trace with ERR_RAW_SOCKET.
void fail(VeltRelay &relay, const std::string &message)
{
    const std::string line = message + "\n";
    relay.text(RelayError, line.c_str());
    relay.ended(ERR_RAW_SOCKET, message.c_str());
}

// Waits for the next message of the trace, or for a stop of the session.
// The relay hears when a wait begins: what it held back goes then.
// 1: a message; 0: stopped; -1: the helper is gone.
int next(int fd, _velt_session_params *session, VeltRelay &relay, std::string *message)
{
    for (;;) {
        if (session->status.load() < 0)
            return 0;
        struct pollfd watch[2] = {{fd, POLLIN, 0}, {session->wake_fd, POLLIN, 0}};
        const nfds_t count = session->wake_fd >= 0 ? 2 : 1;
        // Polls once without waiting, so idle is called only when nothing is ready and held-back
        // output goes before a block.
        int ready = poll(watch, count, 0);
        if (ready == 0) {
            relay.idle();
            ready = poll(watch, count, -1);
        }
        if (ready < 0 && errno != EINTR)
            return -1;
        // A stop that woke the poll wins over a message that arrived with it.
        if (session->status.load() < 0)
            return 0;
        // A hang-up also goes to receive, which then returns 0 or -1, and both are read as the
        // helper being gone.
        if (ready > 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const int got = probe_receive(fd, message);
            // An empty message says nothing: wait for the next.
            if (got < 0 && errno == ENOMSG)
                continue;
            return got == 1 ? 1 : -1;
        }
    }
}

} // namespace

void probe_client_install(int fd)
{
    // A second install closes the channel it replaces.
    const int previous = channel.exchange(fd);
    if (previous >= 0)
        close(previous);
}

bool probe_client_installed()
{
    return channel.load() >= 0;
}

void probe_client_execute(_velt_session_params *session, VeltRelay &relay)
{
    int pair[2];
    if (!probe_socket_pair(pair)) {
        fail(relay, "Tracing is unavailable: no socket for the probe helper.");
        return;
    }
    const int fd = pair[0];
    const bool sent = probe_send_with_descriptor(channel.load(), std::string(1, ProbeOpenMessage), pair[1]);
    // The helper now holds its own copy of this end. Closing ours lets our end see a hang-up when
    // the helper closes.
    close(pair[1]);
    if (!sent || !probe_send(fd, probe_encode_request(probe_request_from_session(session)))) {
        close(fd);
        fail(relay, kProbeHelperGoneMessage);
        return;
    }

    ProbeRecordReader reader(session);
    std::string message;
    for (;;) {
        const int got = next(fd, session, relay, &message);
        if (got == 0)
            break; // stopped: closing our end stops the helper's trace
        if (got < 0) {
            fail(relay, kProbeHelperGoneMessage);
            break;
        }
        // Empty messages never reach this point, so message[0] is always the kind byte.
        if (message[0] == ProbeRefusedMessage) {
            WireReader r(message.data(), message.size());
            r.get<char>();
            const std::string why = r.getText(1024);
            fail(relay, kProbeRefusedMessage + why + ".");
            break;
        }
        bool ended = false;
        // A message the reader cannot take is treated like a helper that has gone.
        if (!reader.read(message, relay, &ended)) {
            fail(relay, kProbeHelperGoneMessage);
            break;
        }
        if (ended)
            break;
    }
    close(fd);
}
