// Resident memory of main windows with the committed map layers: one idle
// window, one given a report (its Geo tab not opened, then opened), what a
// second window adds, and a window whose map layers are switched on and off
// through the Geo tab's controls. Every figure is measured in a process of
// its own (the program runs itself once per figure), windows offscreen, with
// settings in a private folder and no update check. Goals: an idle window
// under 90 MB, each further window under 25 MB, and with every layer switched
// off again the window needs no more than at the Geo tab's first view.
//
//   bench_mapmem              all figures
//   bench_mapmem <figure>     one figure: idle, report, report-geo, second-idle,
//                             second-report-geo, layers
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
            if (w->ui->ReportFrame->ui->StatusTextLabel->text().startsWith("Map rebuilding is running..."))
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

void printMemory()
{
    const Memory m = readMemory();
    std::printf("%ld %ld\n", m.rssKb, m.peakKb);
}

// Every layer of the Geo tab on (roads, country and state names, every city),
// or every one off, as the user sets them.
void switchLayers(MainForm &window, bool on)
{
    Ui::ReportTabsFrameClass *ui = window.ui->ReportFrame->ui.get();
    ui->cb_Roads->setChecked(on);
    ui->cb_CountryNames->setChecked(on);
    ui->cb_StateNames->setChecked(on);
    ui->comboBox->setCurrentIndex(on ? 6 : 0);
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

    const bool layers = figure == "layers";
    const bool report = figure.contains("report") || layers;
    const bool geoTab = figure.endsWith("geo") || layers;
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
    if (layers) {
        printMemory();
        for (bool on : {true, false, true}) {
            switchLayers(*windows.front(), on);
            settle(windows);
            printMemory();
        }
        return 0;
    }
    if (!second) {
        printMemory();
        return 0;
    }
    open();
    const Memory two = readMemory();
    std::printf("%ld %ld\n", two.rssKb - one.rssKb, two.peakKb);
    return 0;
}

struct Figure {
    const char *name;
    // One label per line the figure's process prints.
    std::vector<const char *> labels;
    double goalMb; // 0: no goal
    // The lines are first view, on, off, on again: what off gives back.
    bool switching = false;
};

const Figure Figures[] = {
    {"idle", {"one idle window"}, 90},
    {"report", {"one window given a report, Geo tab not opened"}, 0},
    {"report-geo", {"one window showing its route on the Geo tab"}, 0},
    {"second-idle", {"a second idle window adds"}, 25},
    {"second-report-geo", {"a second window showing the route adds"}, 25},
    {"layers",
     {"layers: Geo tab first shown", "layers: every layer on", "layers: every layer off again",
      "layers: every layer on again"},
     0,
     true},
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
            std::printf("%-48s failed\n", f.labels.front());
            continue;
        }
        const QStringList lines =
            QString::fromLatin1(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        std::vector<double> mbs;
        for (size_t i = 0; i < f.labels.size(); ++i) {
            const QStringList values = lines.value(int(i)).split(' ');
            const double mb = values.value(0).toDouble() / 1024.0;
            const double peak = values.value(1).toDouble() / 1024.0;
            mbs.push_back(mb);
            std::printf("%-48s %7.1f MB (peak %6.1f MB)", f.labels[i], mb, peak);
            if (f.goalMb > 0)
                std::printf("  goal under %.0f MB: %s", f.goalMb, mb < f.goalMb ? "met" : "missed");
            std::printf("\n");
        }
        // Off again shows less than the first view did (no capitals, no
        // country names), so it should need no more memory than it.
        if (f.switching && mbs.size() == 4)
            std::printf("%-48s %7.1f MB of the %.1f MB switching on took  goal back to the first view: %s\n",
                        "layers: switching off gave back", mbs[1] - mbs[2], mbs[1] - mbs[0],
                        mbs[2] <= mbs[0] ? "met" : "missed");
    }
    return 0;
}
