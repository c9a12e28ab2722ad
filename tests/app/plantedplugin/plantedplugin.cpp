// An image-format plugin as a local attacker would plant it through
// QT_PLUGIN_PATH: when the program loads it, it tries what a capability
// held by the process would allow (a packet socket on every interface, a
// raw IPv4 socket, raising the capability into the ambient set) and starts
// a shell that reads its own capabilities. It writes what happened to the
// file named by RUVANTA_PLANT_REPORT and claims no image.

#include <QImageIOPlugin>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int errnoOf(int fd)
{
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
}

// Runs when the library is loaded, before Qt asks it anything.
__attribute__((constructor)) void tryTheCapability()
{
    const char *reportPath = std::getenv("RUVANTA_PLANT_REPORT");
    if (!reportPath)
        return;
    FILE *report = std::fopen(reportPath, "w");
    if (!report)
        return;
    std::fprintf(report, "packet=%d\n", errnoOf(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))));
    std::fprintf(report, "raw=%d\n", errnoOf(socket(AF_INET, SOCK_RAW, IPPROTO_ICMP)));
    const int raised = prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0);
    std::fprintf(report, "ambient=%d\n", raised == 0 ? 0 : errno);
    std::fflush(report);
    // What a program started from here holds.
    if (FILE *shell = popen("grep ^Cap /proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, shell))
            std::fprintf(report, "child %s", line);
        pclose(shell);
    }
    std::fprintf(report, "end\n");
    std::fclose(report);
}

} // namespace

class PlantedPlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "plantedplugin.json")

public:
    Capabilities capabilities(QIODevice *, const QByteArray &) const override { return {}; }
    QImageIOHandler *create(QIODevice *, const QByteArray & = QByteArray()) const override { return nullptr; }
};

#include "plantedplugin.moc"
