// nfqdelay QUEUE DELAY_MS: holds every packet of an iptables NFQUEUE queue
// for a fixed time and then accepts it; the kernel here has no netem, and
// the trace benchmark needs routers with latency. Speaks nfnetlink directly
// (no library). Ends on SIGTERM or SIGINT.
// The C library's socket headers first: the kernel's then skip their
// own copies of the same structures.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <linux/netfilter.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_queue.h>
#include <linux/netlink.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;
// Set only by the signal handler and tested once per loop pass; a signal that arrives during poll
// ends it with EINTR, so the loop stops without waiting for a packet.
volatile sig_atomic_t stopping = 0;

void on_signal(int)
{
    stopping = 1;
}

// One outgoing nfnetlink request built in place: the constructor writes the netlink and nfgenmsg
// headers, attribute() appends attributes, and send() writes the total length last. attribute()
// assumes the 256 bytes are enough; the config and verdict attributes used here take far less.
struct Message {
    alignas(nlmsghdr) unsigned char bytes[256];
    size_t length = 0;

    Message(uint16_t type, uint16_t queue, uint16_t flags)
    {
        memset(bytes, 0, sizeof bytes);
        auto *header = reinterpret_cast<nlmsghdr *>(bytes);
        // The subsystem goes in the high byte and the queue message type in the low byte; main
        // splits received types the same way.
        header->nlmsg_type = uint16_t((NFNL_SUBSYS_QUEUE << 8) | type);
        header->nlmsg_flags = uint16_t(NLM_F_REQUEST | flags);
        auto *generic = reinterpret_cast<nfgenmsg *>(bytes + NLMSG_HDRLEN);
        generic->nfgen_family = AF_UNSPEC;
        generic->version = NFNETLINK_V0;
        generic->res_id = htons(queue);
        // Both headers, each padded to 4-byte alignment; the first attribute starts here.
        length = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg));
    }
    void attribute(uint16_t type, const void *data, size_t size)
    {
        auto *a = reinterpret_cast<nlattr *>(bytes + length);
        a->nla_type = type;
        // nla_len counts header and payload without padding, but length advances by the aligned
        // size: a 5-byte payload gives nla_len 9 and advances length by 12.
        a->nla_len = uint16_t(NLA_HDRLEN + size);
        memcpy(bytes + length + NLA_HDRLEN, data, size);
        length += NLA_ALIGN(a->nla_len);
    }
    bool send(int fd)
    {
        reinterpret_cast<nlmsghdr *>(bytes)->nlmsg_len = uint32_t(length);
        // A zeroed address (port id 0) sends to the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return sendto(fd, bytes, length, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
               ssize_t(length);
    }
};

// A packet waiting for its verdict. With a fixed delay, due times grow in arrival order, so the
// deque stays sorted and only its front needs checking.
struct Held {
    uint32_t id; // network order, as the kernel gave it
    Clock::time_point due;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s QUEUE DELAY_MS\n", argv[0]);
        return 2;
    }
    const uint16_t queue = uint16_t(atoi(argv[1]));
    const auto delay = std::chrono::milliseconds(atoi(argv[2]));
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);

    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0) {
        perror("nfqdelay: netlink");
        return 1;
    }
    // Binds the queue first, then asks for metadata only: the packet id is all that is needed, so
    // no payload is copied.
    Message bind_queue(NFQNL_MSG_CONFIG, queue, 0);
    nfqnl_msg_config_cmd command{};
    command.command = NFQNL_CFG_CMD_BIND;
    command.pf = htons(AF_INET);
    bind_queue.attribute(NFQA_CFG_CMD, &command, sizeof command);
    Message copy_meta(NFQNL_MSG_CONFIG, queue, 0);
    nfqnl_msg_config_params params{};
    params.copy_range = htonl(0);
    params.copy_mode = NFQNL_COPY_META;
    copy_meta.attribute(NFQA_CFG_PARAMS, &params, sizeof params);
    if (!bind_queue.send(fd) || !copy_meta.send(fd)) {
        perror("nfqdelay: bind queue");
        return 1;
    }
    // Printed only after both configuration messages went out, so a reader of stdout knows the
    // queue is bound.
    printf("ready\n");
    fflush(stdout);

    std::deque<Held> held;
    alignas(nlmsghdr) unsigned char buffer[65536];
    while (!stopping) {
        int wait = -1;
        if (!held.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now());
            // Forever when nothing is held, else the milliseconds until the front is due plus one,
            // so poll does not wake just before that time and spin: 2.7 ms left truncates to 2,
            // giving 3; overdue gives 0.
            wait = left.count() < 0 ? 0 : int(left.count()) + 1;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) < 0 && errno != EINTR)
            break;
        if (p.revents & POLLIN) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // A failed or empty recv gives 0, so the message loop does not run.
            int left = n > 0 ? int(n) : 0;
            for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                // Only packet messages of the queue subsystem matter; anything else, such as an
                // error reply, is skipped.
                if ((h->nlmsg_type & 0xff) != NFQNL_MSG_PACKET || (h->nlmsg_type >> 8) != NFNL_SUBSYS_QUEUE)
                    continue;
                const size_t start = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(nfgenmsg));
                for (size_t at = start; at + NLA_HDRLEN <= h->nlmsg_len;) {
                    const auto *a =
                        reinterpret_cast<const nlattr *>(reinterpret_cast<unsigned char *>(h) + at);
                    // A length below the header size would never advance `at`, so the walk stops.
                    if (a->nla_len < NLA_HDRLEN)
                        break;
                    if ((a->nla_type & NLA_TYPE_MASK) == NFQA_PACKET_HDR) {
                        nfqnl_msg_packet_hdr packet;
                        memcpy(&packet, reinterpret_cast<const unsigned char *>(a) + NLA_HDRLEN,
                               sizeof packet);
                        // The id stays in the byte order the kernel sent and goes back unchanged
                        // in the verdict.
                        held.push_back({packet.packet_id, Clock::now() + delay});
                    }
                    at += NLA_ALIGN(a->nla_len);
                }
            }
        }
        // Releases every held packet whose time has come, in arrival order, each with an accept
        // verdict.
        while (!held.empty() && held.front().due <= Clock::now()) {
            Message verdict(NFQNL_MSG_VERDICT, queue, 0);
            nfqnl_msg_verdict_hdr accept{htonl(NF_ACCEPT), held.front().id};
            verdict.attribute(NFQA_VERDICT_HDR, &accept, sizeof accept);
            verdict.send(fd);
            held.pop_front();
        }
    }
    close(fd);
    return 0;
}
