// Report frame: construction and wiring of the form.
#include "reporttabsframe.h"

#include "columnfitter.h"
#include "latencygraphview.h"
#include "logfeed.h"
#include "preferencesnotifier.h"
#include "reportcolumnlayout.h"
#include "reporttreedelegate.h"
#include "reporttreevocabulary.h"
#include "specialaddress.h"
#include "ui_reporttabsframe.h"
#include "vitalstatisticsrows.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

// The frame's images live in the static report library; a library's
// resources register only when asked for.
static void initFrameResources()
{
    Q_INIT_RESOURCE(reportframe);
}

namespace
{

// Header rows of the report and statistics trees are 17 pixels high.
void setHeaderHeight(QTreeWidget *tree)
{
    QHeaderView *header = tree->header();
    for (int i = 0; i < header->count(); ++i)
        tree->model()->setHeaderData(i, Qt::Horizontal, QSize(header->sectionSizeHint(i), 17),
                                     Qt::SizeHintRole);
}

// The narrowest widths of the report tree's columns while the user has not
// resized them.
std::vector<int> reportColumnWidths(QTreeWidget *report)
{
    std::vector<int> widths;
    for (int column = HopColumn; column < FillerColumn; ++column)
        widths.push_back(ReportColumnLayout::defaultWidth(column));
    // An address reads whole even where the names must be cut short: the
    // column's width suits a smaller font than this platform's. The tree
    // measures a cell of the widest address as it measures its rows.
    report->ensurePolished();
    const std::unique_ptr<QTreeWidgetItem> probe(new QTreeWidgetItem(report));
    probe->setText(AddressColumn, QStringLiteral("255.255.255.255"));
    widths[AddressColumn] =
        std::max(widths[AddressColumn],
                 report->sizeHintForIndex(report->indexFromItem(probe.get(), AddressColumn)).width());
    return widths;
}

void setupStatisticsTree(QTreeWidget *tree)
{
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAlternatingRowColors(true);
    tree->setRootIsDecorated(false);
    tree->setSortingEnabled(true);
    tree->sortByColumn(6, Qt::DescendingOrder); // "Trace Ended", newest first
    // Rows are one line of the tree's font: a cell changed at every trace
    // of a Run must not have the view measure its whole row again.
    tree->setUniformRowHeights(true);
}

TraceControl *hostingWindowOf(QWidget *parent)
{
    QObject *top = parent;
    while (top && top->parent())
        top = top->parent();
    return dynamic_cast<TraceControl *>(top);
}

} // namespace

ReportTabsFrame::ReportTabsFrame(QWidget *parent)
    : QFrame(parent), ui(std::make_unique<Ui::ReportTabsFrameClass>())
{
    traceControl = hostingWindowOf(parent);
    initFrameResources();
    ui->setupUi(this);
    synopsisOnShow = -1;

    // The form's fixed width for "Cities:" suits a smaller font than this
    // platform's: the label grows to its text rather than cutting it off.
    ui->label_5->setFixedWidth(std::max(ui->label_5->minimumWidth(), ui->label_5->sizeHint().width()));

    // The map appears only once geolocation is switched on.
    ui->DisabledMapLabel->show();
    ui->MapToolbar->hide();
    ui->MapFrame->hide();
    ui->StatusFrame->hide();

    delegate = new ReportTreeDelegate(this);
    ui->TraceReportTree->setItemDelegate(delegate);

    runRow = nullptr;
    chartTitleLine1.clear();
    chartTitleLine2.clear();
    portEdited = false;

    setupStatisticsTree(ui->SessionStatTreeWidget);
    setupStatisticsTree(ui->StatTreeWidget);
    vitalRows = new VitalStatisticsRows(ui->SessionStatTreeWidget);
    connect(vitalRows, &VitalStatisticsRows::droppingBegan, this, &ReportTabsFrame::logStatisticsNote);

    traceLog = new LogFeed(ui->LogTextBrowser);
    sessionLog = new LogFeed(ui->SessionLogTextBrowser);
    // The logs keep their scroll bars: a log that grows past its view (the
    // trace's log does at every trace) would otherwise lose width to the
    // bar and be laid out whole again.
    for (QTextEdit *log : {ui->LogTextBrowser, ui->SessionLogTextBrowser})
        log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    CreateMenuActions();

    ui->TraceReportSplitter->setCollapsible(0, true);
    ui->TraceReportSplitter->setCollapsible(1, false);
    ui->TraceReportSplitter->setSizes({50, 150});

    connect(ui->RunStopButton, &QPushButton::clicked, this, &ReportTabsFrame::RunStopClick);
    connect(ui->TraceReportTree, &QWidget::customContextMenuRequested, this,
            &ReportTabsFrame::ReportTableContextMenuHandler);
    ui->TraceReportTree->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->TraceReportTree->header(), &QWidget::customContextMenuRequested, this,
            &ReportTabsFrame::ReportHeaderContextMenuHandler);

    setHeaderHeight(ui->TraceReportTree);
    setHeaderHeight(ui->SessionStatTreeWidget);
    setHeaderHeight(ui->StatTreeWidget);

    const std::vector<int> statWidths = {250, 100, 80, 80, 80, 120, 120, 80};
    for (QTreeWidget *tree : {ui->SessionStatTreeWidget, ui->StatTreeWidget}) {
        for (int i = 0; i < StatisticsColumns; ++i)
            tree->setColumnWidth(i, statWidths[size_t(i)]);
        // The empty last column stretches; narrow, it takes no room from
        // the others when there is none to spare.
        tree->setColumnWidth(StatisticsColumns, ReportColumnLayout::FillerWidth);
        // The source names the local host: the only text of any length.
        (new ColumnFitter(tree, statWidths, {0}))->adoptWidths();
    }
    new ColumnFitter(ui->TraceReportTree, reportColumnWidths(ui->TraceReportTree),
                     {HostnameColumn, NetworkColumn});
    // The empty last column of each tree takes the width left over, so no
    // column before it is cut short while the window has room.
    for (QTreeWidget *tree : {ui->TraceReportTree, ui->SessionStatTreeWidget, ui->StatTreeWidget})
        tree->header()->setStretchLastSection(true);

    LatencyGraphView *chart = ui->LatGraphView;
    chart->setModel(ui->TraceReportTree->model());
    chart->setLabelsVisible(false);
    chart->setGraphStyle(0);
    chart->setMirrored(true);
    // The chart itself becomes the scroll area's page; the form's page that
    // held it goes (setWidget would delete it with the chart inside).
    std::unique_ptr<QWidget> formPage(ui->LatGraphScroll->takeWidget());
    chart->setParent(nullptr);
    ui->LatGraphScroll->setWidget(chart);
    ui->LatGraphScroll->setWidgetResizable(true);
    formPage.reset();
    ui->gridLayout = nullptr;

    ui->SynopsisTextBrowser->hide();
    ui->SynopsisProgressFrame->hide();

    LatencyGraphView *small = ui->SmallLatencyGraphView;
    small->setModel(ui->TraceReportTree->model());
    small->setLabelsVisible(false);
    small->setGraphStyle(0);
    small->setLatencyVisible(false);
    small->setIpVisible(false);
    small->setMargin(10);
    small->setMirrored(false);

    connect(ui->BarsRadioButton, &QRadioButton::toggled, chart, &LatencyGraphView::turnonBarStyle);
    connect(ui->StairsRadioButton, &QRadioButton::toggled, chart, &LatencyGraphView::turnonStairsStyle);
    connect(ui->CandlesRadioButton, &QRadioButton::toggled, chart, &LatencyGraphView::turnonCandlesStyle);
    connect(ui->LabelsCheckBox, &QCheckBox::toggled, chart, &LatencyGraphView::turnonLabels);
    connect(ui->MirroredCheckBox, &QCheckBox::toggled, chart, &LatencyGraphView::turnonMirrored);

    // Enter in the target field acts as the Trace button.
    connect(ui->TargetAddrComboBox->lineEdit(), &QLineEdit::returnPressed, ui->RunStopButton,
            &QPushButton::click);

    connect(ui->MapFrame, &QMapRouter::StateIsChanged, this, &ReportTabsFrame::MapStateIsChanged);
    connect(ui->tb_ZoomIn, &QToolButton::clicked, ui->MapFrame, &QMapRouter::ZoomInSlot);
    connect(ui->tb_ZoomOut, &QToolButton::clicked, ui->MapFrame, &QMapRouter::ZoomOutSlot);
    for (QToolButton *zoom : {ui->tb_ZoomIn, ui->tb_ZoomOut})
        connect(zoom, &QToolButton::clicked, this, [this] { mapZoomedByHand = true; });
    mapFitTimer = new QTimer(this);
    mapFitTimer->setSingleShot(true);
    mapFitTimer->setInterval(150);
    connect(mapFitTimer, &QTimer::timeout, this, &ReportTabsFrame::FitMapToTab);
    ui->GeoTab->installEventFilter(this);
    connect(ui->MapFrame, &QMapRouter::ZoomingFactorChanged, this, &ReportTabsFrame::AfterMapZoom);

    connect(ui->SynopsisTextBrowser, &FunTextBrowser::ExecScript, this, &ReportTabsFrame::ExecScript);

    ui->ReportTabs->setCurrentIndex(0);

    attributionLabel = new QLabel(ui->MapFrame);
    attributionLabel->setGeometry(15, 15, 250, 20);

    ApplyDisplayColors();
    connect(PreferencesNotifier::instance(), &PreferencesNotifier::PreferencesChanged, this,
            &ReportTabsFrame::ApplyDisplayColors);
}

ReportTabsFrame::~ReportTabsFrame() = default;

void ReportTabsFrame::ApplyDisplayColors()
{
    LatencyGraphView *charts[] = {ui->LatGraphView, ui->SmallLatencyGraphView};
    delegate->ReReadAnomalyColors();
    // Hops without reply look the same in the tree and in the charts.
    const QColor neglected = delegate->backgroundColor(0);
    for (LatencyGraphView *chart : charts) {
        chart->setBarsColor(ReadGraphColor());
        chart->noReplyColor = neglected;
        chart->viewport()->update();
    }
    ui->TraceReportTree->viewport()->update();
}

bool ReportTabsFrame::isSpecialIP(QString address)
{
    return ::isSpecialIP(address);
}
