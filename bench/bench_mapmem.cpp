// Resident memory of main windows with the committed map layers: one idle
// window, one given a report (its Geo tab not opened, then opened), and what
// a second window adds. Every figure is measured in a process of its own (the
// program runs itself once per figure), windows offscreen, with settings in a
// private folder and no update check. Goals: an idle window under 90 MB,
// each further window under 25 MB.
//
//   bench_mapmem              all figures
//   bench_mapmem <figure>     one figure: idle, report, report-geo, second-idle,
//                             second-report-geo
#include "mainform.h"
#include "mapfixture.h"
#include "qmaprouter.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "reporttreebuilder.h"
#include "testsettings.h"
#include "ui_mainform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

struct Memory {
    long rssKb = 0;
    long peakKb = 0;
};

Memory readMemory()
{
    QFile status("/proc/self/status");
    Memory m;
    if (!status.open(QIODevice::ReadOnly))
        return m;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression rss("VmRSS:\\s+(\\d+)"), hwm("VmHWM:\\s+(\\d+)");
    m.rssKb = rss.match(text).captured(1).toLong();
    m.peakKb = hwm.match(text).captured(1).toLong();
    return m;
}

QMapRouter *mapOf(MainForm &window)
{
    return window.ui->ReportFrame->ui->MapFrame;
}

// Lets the windows come to rest: any map composition running finishes
// ("Ready"), then a second passes for whatever else is pending.
void settle(const std::vector<std::unique_ptr<MainForm>> &windows)
{
    auto busy = [&]() {
        for (const auto &w : windows)
            if (w->ui->ReportFrame->ui->StatusTextLabel->text() == "Map rebuilding is running...")
                return true;
        return false;
    };
    QElapsedTimer limit;
    limit.start();
    QTest::qWait(1000);
    while (busy() && limit.elapsed() < 120000)
        QTest::qWait(50);
    QTest::qWait(1000);
}

// The window is given the report of a five-hop trace from a home router to
// San Francisco, and places its route (every hop located).
void placeRoute(MainForm &window, FakeRouteSource &places)
{
    ReportTabsFrame *frame = window.ui->ReportFrame;
    RVTRepModel model;
    addTransatlanticTrace(model);
    ReportTreeBuilder::GenerateDisplayTree(&model, frame->ui->TraceReportTree, frame->delegate, true);
    mapOf(window)->SetRouteSource(&places);
    frame->PlaceRouteToMap();
    if (!mapOf(window)->isRouteLocated())
        std::fprintf(stderr, "bench_mapmem: the route was not located\n");
}

int runFigure(const QString &figure, int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("RUVANTA_RESOURCES"); // the committed layers
    QApplication app(argc, argv);
    TestSettings settings;
    QSettings().setValue("General/chkupddisable", 1);

    FakeRouteSource places;
    places.addTransatlanticPlaces();

    const bool report = figure.contains("report");
    const bool geoTab = figure.endsWith("geo");
    const bool second = figure.startsWith("second");
    std::vector<std::unique_ptr<MainForm>> windows;
    auto open = [&]() {
        MainForm *opener = windows.empty() ? nullptr : windows.front().get();
        windows.push_back(std::make_unique<MainForm>(nullptr, Qt::WindowFlags(), opener));
        MainForm &w = *windows.back();
        w.resize(1000, 700);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            std::fprintf(stderr, "bench_mapmem: window not exposed\n");
        if (report)
            placeRoute(w, places);
        if (geoTab)
            w.ui->ReportFrame->ui->ReportTabs->setCurrentIndex(3);
        settle(windows);
    };
    open();
    const Memory one = readMemory();
    if (!second) {
        std::printf("%ld %ld\n", one.rssKb, one.peakKb);
        return 0;
    }
    open();
    const Memory two = readMemory();
    std::printf("%ld %ld\n", two.rssKb - one.rssKb, two.peakKb);
    return 0;
}

struct Figure {
    const char *name;
    const char *label;
    double goalMb; // 0: no goal
};

const Figure Figures[] = {
    {"idle", "one idle window", 90},
    {"report", "one window given a report, Geo tab not opened", 0},
    {"report-geo", "one window showing its route on the Geo tab", 0},
    {"second-idle", "a second idle window adds", 25},
    {"second-report-geo", "a second window showing the route adds", 25},
};

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        return runFigure(QString::fromLocal8Bit(argv[1]), argc, argv);

    std::printf("resident memory (VmRSS), peak (VmHWM) of the process in brackets\n");
    for (const Figure &f : Figures) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), {QString::fromLatin1(f.name)});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::printf("%-48s failed\n", f.label);
            continue;
        }
        const QStringList values = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
        const double mb = values.value(0).toDouble() / 1024.0;
        const double peak = values.value(1).toDouble() / 1024.0;
        std::printf("%-48s %7.1f MB (peak %6.1f MB)", f.label, mb, peak);
        if (f.goalMb > 0)
            std::printf("  goal under %.0f MB: %s", f.goalMb, mb < f.goalMb ? "met" : "missed");
        std::printf("\n");
    }
    return 0;
}
