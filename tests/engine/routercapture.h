// A capture on router 1's client-facing interface of a namespace network:
// opened before a trace, read after it, it shows the probes as they
// arrived on the wire.
#pragma once

#include "netnsnetwork.h"

#include <pcap/pcap.h>
#include <vector>

struct RouterCapture {
    using Bytes = std::vector<unsigned char>;
    pcap_t *capture = nullptr;
    char errbuf[PCAP_ERRBUF_SIZE] = "";

    explicit RouterCapture(NetnsNetwork &net)
    {
        net.runIn(1, [&]() {
            capture = pcap_create("west", errbuf);
            if (!capture)
                return;
            pcap_set_snaplen(capture, 2000);
            pcap_set_immediate_mode(capture, 1);
            pcap_set_timeout(capture, 10);
            if (pcap_activate(capture) < 0 || pcap_setnonblock(capture, 1, errbuf) != 0) {
                pcap_close(capture);
                capture = nullptr;
            }
        });
    }
    ~RouterCapture()
    {
        if (capture)
            pcap_close(capture);
    }
    RouterCapture(const RouterCapture &) = delete;
    RouterCapture &operator=(const RouterCapture &) = delete;

    // The IPv4 datagrams captured so far (each read only once), in
    // arrival order.
    std::vector<Bytes> datagrams()
    {
        std::vector<Bytes> out;
        pcap_dispatch(
            capture, -1,
            [](u_char *user, const pcap_pkthdr *h, const u_char *frame) {
                if (h->caplen >= 14 + 28 && frame[12] == 0x08 && frame[13] == 0x00)
                    reinterpret_cast<std::vector<Bytes> *>(user)->emplace_back(frame + 14, frame + h->caplen);
            },
            reinterpret_cast<u_char *>(&out));
        return out;
    }
};
