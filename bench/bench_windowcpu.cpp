// What a window costs while it traces continuously: a real main window
// (offscreen) runs a continuous TCP Run over a namespace path of five
// routers and a target, the traces in a probe helper process as the
// installed program runs them, and shows one tab at a time. For each tab it
// prints the window process's CPU seconds per trace and its share of a
// core over whole traces, next to the same window idle and the helper's
// share. Goal: at most 3 % of a core with any tab shown. Needs root.
//
//   bench_windowcpu [--seconds N] [--delay MS]... [--tab INDEX]
//
// Defaults: 20 s per tab, 10 ms per hop, every tab and the idle window
// (--tab 4: the Log tab alone, for a profiler).
#include "asnresolver.h"
#include "benchstats.h"
#include "fixtures.h"
#include "geohttppeer.h"
#include "geolocator.h"
#include "helperprocess.h"
#include "innamespace.h"
#include "mainform.h"
#include "netnsnetwork.h"
#include "privatenameservice.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "testsettings.h"
#include "ui_mainform.h"
#include "veltevents.h"
#include "whoispeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRadioButton>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

constexpr int Routers = 5;
constexpr int NetId = 74;

QByteArray hostsText()
{
    QByteArray text = "127.0.0.1 localhost\n";
    for (int hop = 1; hop <= Routers + 1; ++hop)
        text += QStringLiteral("10.%1.%2.2 hop-%2.path.test\n").arg(NetId).arg(hop).toLatin1();
    return text;
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc.
double processCpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis: state is field 3,
    // utime field 14, stime field 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Counts the window's trace ends as they arrive, and ends a wait at the
// first one after a deadline; costs the window nothing between events.
class TraceEndWatch : public QObject
{
public:
    int ends = 0;
    int logLines = 0; // lines of log text the window was sent
    QEventLoop *loop = nullptr;
    QElapsedTimer since;
    qint64 atLeastMs = -1;

    bool eventFilter(QObject *, QEvent *e) override
    {
        if (int(e->type()) == SimpleLogEventType)
            logLines += int(static_cast<SimpleLogEvent *>(e)->text.count(QLatin1Char('\n')));
        if (int(e->type()) == VeltExitEventType) {
            ++ends;
            if (loop && atLeastMs >= 0 && since.elapsed() >= atLeastMs)
                loop->quit();
        }
        return false;
    }
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits (a check every 100 ms) until `done` holds or `limitMs` passed.
template <typename Done> bool waitUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        runFor(100);
    }
    return true;
}

struct Sample {
    int traces = 0;
    int logLines = 0;
    double wallS = 0;
    double cpuS = 0;
    double helperS = 0;
};

void printHeader()
{
    std::printf("%-10s %7s %9s %10s %12s %12s %9s\n", "tab", "traces", "trace ms", "log lines", "CPU s/trace",
                "% of a core", "helper %");
}

void printRow(const char *name, const Sample &s)
{
    const double share = 100 * s.cpuS / s.wallS;
    if (s.traces > 0)
        std::printf("%-10s %7d %9.0f %10d %12.4f %12.1f %9.1f  %s\n", name, s.traces,
                    s.wallS * 1000 / s.traces, s.logLines / s.traces, s.cpuS / s.traces, share,
                    100 * s.helperS / s.wallS, share <= 3.0 ? "" : "over goal");
    else
        std::printf("%-10s %7s %9s %10s %12s %12.1f %9.1f\n", name, "-", "-", "-", "-", share,
                    100 * s.helperS / s.wallS);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int seconds = std::max(2, argument(arguments, "--seconds", 20));
    const int onlyTab = argument(arguments, "--tab", -1);
    QList<int> delays;
    for (int i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--delay"))
            delays << arguments[i + 1].toInt();
    if (delays.isEmpty())
        delays << 10;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_windowcpu: needs root (network namespaces)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Before any thread: hop names come from the hosts file only, and
    // nothing the window asks can leave the machine.
    QString why;
    if (!enterPrivateNameService(hostsText(), &why)) {
        std::fprintf(stderr, "bench_windowcpu: %s\n", qPrintable(why));
        return 2;
    }

    QApplication app(argc, argv);
    TestSettings settings;
    {
        QSettings s;
        s.setValue("General/chkupddisable", 1);
        s.setValue("geo/enabled", 1);
    }
    // Geolocation on (the map is drawn) but answered nowhere: a refused
    // loopback port; the path's addresses are private anyway.
    const GeoLocator::Endpoint refused{QStringLiteral("127.0.0.1"), GeoHttpPeer::refusedPort()};
    GeoLocator::setNetGeoEndpoint(refused);
    GeoLocator::setNedrikEndpoint(refused);

    for (int delayMs : delays) {
        NetnsNetwork net(Routers, NetId);
        if (!net.isUp()) {
            std::fprintf(stderr, "bench_windowcpu: %s\n", qPrintable(net.error()));
            return 2;
        }
        for (int node = 1; delayMs > 0 && node <= net.targetNode(); ++node)
            if (!net.delayIncoming(node, delayMs)) {
                std::fprintf(stderr, "bench_windowcpu: %s\n", qPrintable(net.error()));
                return 2;
            }
        // The helper and every thread of the window trace from the client.
        InNamespace client(net, net.clientNode());
        if (!client.entered()) {
            std::fprintf(stderr, "bench_windowcpu: cannot enter the client namespace\n");
            return 2;
        }
        const pid_t helper = startHelperProcess();
        if (helper < 0) {
            std::fprintf(stderr, "bench_windowcpu: cannot start the probe helper\n");
            return 2;
        }

        WhoisPeer peer;
        peer.answerAll(readFixture("whois/ris-bulk-7.txt"));
        peer.serveEveryRegistry();

        {
            MainForm window;
            window.resize(1016, 600);
            window.show();
            ReportTabsFrame *frame = window.ui->ReportFrame;
            frame->WatchSynopsis(window.synopsis);
            TraceEndWatch watch;
            window.installEventFilter(&watch);

            std::printf(
                "continuous TCP Run, %d routers and the target, %d ms per hop, traces in a probe helper, "
                "window %dx%d offscreen, about %d s per tab\n",
                Routers, delayMs, window.width(), window.height(), seconds);
            printHeader();

            // A user who has looked at every tab once: each tab's widgets
            // have their sizes (and the map its layers) from then on.
            window.findChild<QRadioButton *>(QStringLiteral("TCPRadioButton"))->setChecked(true);
            for (int tab = 0; tab < frame->ui->ReportTabs->count(); ++tab) {
                frame->ui->ReportTabs->setCurrentIndex(tab);
                runFor(300);
            }
            waitUntil([&]() { return frame->ui->StatusTextLabel->text().startsWith(QLatin1String("Ready")); },
                      300000);
            frame->ui->ReportTabs->setCurrentIndex(0);

            runFor(1000);
            // The window alone, as a peer of the same run: idle, and showing
            // its busy indicators (what every tab pays while a Run lasts).
            const auto measureIdle = [&](const char *name) {
                QElapsedTimer wall;
                const double cpu0 = ownCpuSeconds(), helper0 = processCpuSeconds(helper);
                wall.start();
                runFor(seconds * 1000);
                printRow(name, {0, 0, double(wall.nsecsElapsed()) / 1e9, ownCpuSeconds() - cpu0,
                                processCpuSeconds(helper) - helper0});
            };
            if (onlyTab < 0) {
                measureIdle("idle");
                window.showBusy(true);
                measureIdle("busy only");
                window.showBusy(false);
            }

            frame->ui->TraceStyleComboBox->setCurrentIndex(2);
            frame->ui->TargetAddrComboBox->setEditText(net.targetAddress());
            for (int tab = 0; tab < frame->ui->ReportTabs->count(); ++tab) {
                if (onlyTab >= 0 && tab != onlyTab)
                    continue;
                frame->ui->ReportTabs->setCurrentIndex(tab);
                frame->ui->RunStopButton->click();
                // Warm-up: a few traces, and on the Geo tab the map loaded.
                const int warm = watch.ends + 3;
                const bool warmed = waitUntil(
                    [&]() {
                        return watch.ends >= warm &&
                               (frame->ui->ReportTabs->currentWidget() != frame->ui->GeoTab ||
                                frame->ui->StatusTextLabel->text().startsWith(QLatin1String("Ready")));
                    },
                    300000);
                if (!warmed || !frame->isRunning()) {
                    std::fprintf(stderr,
                                 "bench_windowcpu: the Run on tab %d did not get going (%d traces, %s)\n",
                                 tab, watch.ends, qPrintable(window.statusLabel->text()));
                    return 1;
                }
                // From one trace end to the first one after the time is up.
                QEventLoop first;
                watch.loop = &first;
                watch.atLeastMs = 0;
                watch.since.start();
                first.exec();
                const int ends0 = watch.ends, lines0 = watch.logLines;
                const double cpu0 = ownCpuSeconds(), helper0 = processCpuSeconds(helper);
                QElapsedTimer wall;
                wall.start();
                QEventLoop measured;
                watch.loop = &measured;
                watch.atLeastMs = qint64(seconds) * 1000;
                watch.since.start();
                measured.exec();
                const Sample sample{watch.ends - ends0, watch.logLines - lines0,
                                    double(wall.nsecsElapsed()) / 1e9, ownCpuSeconds() - cpu0,
                                    processCpuSeconds(helper) - helper0};
                watch.loop = nullptr;
                watch.atLeastMs = -1;
                printRow(qPrintable(frame->ui->ReportTabs->tabText(tab)), sample);

                frame->ui->RunStopButton->click();
                waitUntil([&]() { return !frame->isRunning(); }, 60000);
            }
            std::printf("goal: at most 3 %% of a core on every tab\n\n");
        }
        endHelperProcess(helper);
    }
    return 0;
}
