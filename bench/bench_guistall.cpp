// How long the window's GUI thread stops answering during a continuous Run
// of a 30-hop namespace path: a 1 ms timer records the largest gap between
// its ticks while the window traces, rebuilds its report, takes a burst of
// host names from a private hosts file, registry answers from a loopback
// whois peer and its synopsis. Prints the traces, their mean wall time and
// the longest stalls; the goal is no stall above 50 ms. With --helper the
// traces run in a probe helper process, as the installed program runs
// them. Needs root.
//
//   bench_guistall [traces] [--helper]      (default 5 traces, in-process)
#include "asnresolver.h"
#include "helperprocess.h"
#include "fixtures.h"
#include "mainform.h"
#include "netnsnetwork.h"
#include "privatenameservice.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "testsettings.h"
#include "ui_mainform.h"
#include "whoispeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int Routers = 29; // with the target: 30 hops
constexpr int NetId = 73;

// Router k answers from 10.<net>.<k>.2 (its client-facing side), the
// target from 10.<net>.<R+1>.2; each gets a name in the hosts file.
QByteArray hostsText()
{
    QByteArray text = "127.0.0.1 localhost\n";
    for (int hop = 1; hop <= Routers + 1; ++hop)
        text += QStringLiteral("10.%1.%2.2 hop-%2.path.test\n").arg(NetId).arg(hop).toLatin1();
    return text;
}

bool enterNamespace(const QString &name)
{
    const int fd = open(QFile::encodeName("/run/netns/" + name).constData(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    return entered;
}

// Largest gaps between the ticks of a 1 ms timer on the GUI thread.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, this, [this]() {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back(double(now - last) / 1e6);
            last = now;
        });
    }
    void start()
    {
        gaps.clear();
        clock.start();
        last = 0;
        timer.start(1);
    }
    void stop() { timer.stop(); }
    std::vector<double> gaps; // ms

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int traces = argc > 1 && argv[1][0] != '-' ? std::max(1, atoi(argv[1])) : 5;
    bool throughHelper = false;
    for (int i = 1; i < argc; ++i)
        throughHelper = throughHelper || std::strcmp(argv[i], "--helper") == 0;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_guistall: needs root (network namespaces)\n");
        return 2;
    }
    // Before any thread: names come from the hosts file only, and nothing
    // the window asks can leave the machine.
    QString why;
    if (!enterPrivateNameService(hostsText(), &why)) {
        std::fprintf(stderr, "bench_guistall: %s\n", qPrintable(why));
        return 2;
    }
    NetnsNetwork net(Routers, NetId);
    if (!net.isUp()) {
        std::fprintf(stderr, "bench_guistall: %s\n", qPrintable(net.error()));
        return 2;
    }
    // Every thread from here on (engine, lookups, peers) lives in the
    // client's namespace.
    if (!enterNamespace(net.nodeName(net.clientNode()))) {
        std::fprintf(stderr, "bench_guistall: cannot enter the client namespace\n");
        return 2;
    }
    const pid_t helper = throughHelper ? startHelperProcess() : -1;
    if (throughHelper && helper < 0) {
        std::fprintf(stderr, "bench_guistall: cannot start the probe helper\n");
        return 2;
    }

    QApplication app(argc, argv);
    TestSettings settings;
    {
        QSettings s;
        s.setValue("General/chkupddisable", 1);
        s.setValue("geo/enabled", 0);
    }
    WhoisPeer peer;
    peer.answerAll(readFixture("whois/ris-bulk-7.txt"));
    peer.serveEveryRegistry();

    MainForm window;
    window.resize(1000, 700);
    window.show();
    ReportTabsFrame *frame = window.ui->ReportFrame;
    frame->WatchSynopsis(window.synopsis);

    StallProbe probe;
    QElapsedTimer wall;
    std::vector<double> traceMs;
    int lastSession = -1;
    qint64 sessionStart = 0;
    int asked = 0;
    // Each finished trace also brings the registry answers of 30 addresses
    // another window asked for: a burst that reaches every window.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (window.sessionId == lastSession)
            return;
        const qint64 now = wall.elapsed();
        if (lastSession >= 0)
            traceMs.push_back(double(now - sessionStart));
        lastSession = window.sessionId;
        sessionStart = now;
        for (int i = 0; i < 30; ++i, ++asked) {
            int asn;
            QString network;
            MainForm::GlobalResolver->GetAsnNetwork(
                window.sessionId,
                QStringLiteral("45.%1.%2.%3").arg(33 + asked / 65536).arg(asked / 256 % 256).arg(asked % 256),
                window.lookupSession, asn, network, false);
        }
        if (int(traceMs.size()) >= traces)
            frame->ui->RunStopButton->click();
    });

    frame->ui->TraceStyleComboBox->setCurrentIndex(2);
    frame->ui->TargetAddrComboBox->setEditText(net.targetAddress());
    QTimer::singleShot(200, [&]() {
        wall.start();
        probe.start();
        watch.start(5);
        frame->ui->RunStopButton->click();
    });
    // Ends once the Run is over (the style box comes back), or after a
    // generous limit.
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&]() {
        const bool over = wall.isValid() && !frame->isRunning() && !traceMs.empty();
        if (over || (wall.isValid() && wall.elapsed() > 600000))
            app.quit();
    });
    done.start(50);
    app.exec();
    probe.stop();

    std::vector<double> gaps = probe.gaps;
    std::sort(gaps.begin(), gaps.end(), std::greater<double>());
    double total = 0;
    for (double ms : traceMs)
        total += ms;
    const int hops = frame->ui->TraceReportTree->topLevelItemCount();
    std::printf("continuous Run, %d-hop path (%d rows in the last report), %zu traces, %s\n", Routers + 1, hops,
                traceMs.size(), throughHelper ? "through the probe helper" : "engine in-process");
    std::printf("trace time: mean %.0f ms\n", traceMs.empty() ? 0.0 : total / double(traceMs.size()));
    std::printf("GUI thread: %zu ticks, longest stall %.1f ms", gaps.size(), gaps.empty() ? 0.0 : gaps[0]);
    std::printf(" (next: %.1f, %.1f ms; %zu above 50 ms) - goal: none above 50 ms\n",
                gaps.size() > 1 ? gaps[1] : 0.0, gaps.size() > 2 ? gaps[2] : 0.0,
                size_t(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50.0; })));
    // The helper ends when this process, and with it the channel, is gone.
    return 0;
}
