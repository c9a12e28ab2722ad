// Sending and receiving whole messages on a SOCK_SEQPACKET socket, with or
// without a descriptor attached. Nothing here raises SIGPIPE.
#pragma once

#include <string>

// False when the peer is gone or the message could not go whole; without
// `wait`, also when it cannot go at once.
bool probe_send(int fd, const std::string &message, bool wait = true);
bool probe_send_with_descriptor(int fd, const std::string &message, int passed);

// One message into `message`: 1 when one came, 0 at the end of the
// channel, -1 on an error (errno EMSGSIZE: a message longer than
// probe_longest_message, or with more descriptors than fit, was dropped;
// ENOMSG: an empty message was dropped). The channel goes on after either.
int probe_receive(int fd, std::string *message);
// The same, also taking the one descriptor that came with it (-1 when
// none did); any other descriptors that came along are closed.
int probe_receive_with_descriptor(int fd, std::string *message, int *passed);

// A new connected pair of SOCK_SEQPACKET sockets, both close-on-exec.
bool probe_socket_pair(int fds[2]);
