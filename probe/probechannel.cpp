#include "probechannel.h"

#include "probewire.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

bool sendWhole(int fd, struct msghdr *header, size_t length, int flags = 0)
{
    for (;;) {
        const ssize_t sent = sendmsg(fd, header, MSG_NOSIGNAL | flags);
        if (sent >= 0)
            return size_t(sent) == length;
        if (errno != EINTR)
            return false;
    }
}

// Whether the other end has closed (a sequenced-packet socket then reads
// as hung up).
bool peerGone(int fd)
{
    struct pollfd p = {fd, POLLRDHUP, 0};
    int ready;
    do
        ready = poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready != 0 && (ready < 0 || (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)));
}

int receive(int fd, std::string *message, int *passed)
{
    if (passed)
        *passed = -1;
    // One buffer per thread, kept: a fresh one of this size for every
    // message cost a window's relay more than the message itself.
    thread_local std::vector<char> buffer(probe_longest_message);
    struct iovec part {buffer.data(), buffer.size()};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    struct msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);

    // Descriptors that came along are ours now, whatever the message is.
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (passed && *passed < 0)
                *passed = received;
            else
                close(received);
        }
    }
    // A read of nothing is the end of the channel, or an empty message
    // while the peer is still there, which is dropped like a cut one.
    int result = got < 0 ? -1 : got == 0 ? 0 : 1;
    if (result == 0 && !peerGone(fd)) {
        errno = ENOMSG;
        result = -1;
    }
    if (result == 1 && (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        errno = EMSGSIZE;
        result = -1;
    }
    if (result != 1) {
        if (passed && *passed >= 0)
            close(*passed);
        if (passed)
            *passed = -1;
        return result;
    }
    message->assign(buffer.data(), size_t(got));
    return 1;
}

} // namespace

bool probe_send(int fd, const std::string &message, bool wait)
{
    struct iovec part {const_cast<char *>(message.data()), message.size()};
    struct msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    return message.size() <= size_t(probe_longest_message) &&
           sendWhole(fd, &header, message.size(), wait ? 0 : MSG_DONTWAIT);
}

bool probe_send_with_descriptor(int fd, const std::string &message, int passed)
{
    struct iovec part {const_cast<char *>(message.data()), message.size()};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    struct msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    struct cmsghdr *c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
    return sendWhole(fd, &header, message.size());
}

int probe_receive(int fd, std::string *message)
{
    return receive(fd, message, nullptr);
}

int probe_receive_with_descriptor(int fd, std::string *message, int *passed)
{
    return receive(fd, message, passed);
}

bool probe_socket_pair(int fds[2])
{
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
}
