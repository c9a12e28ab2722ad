// The main window's construction, teardown and small slots.
#include "mainform.h"

#include "aboutdialog.h"
#include "animationframe.h"
#include "asnresolver.h"
#include "busybarpacer.h"
#include "exttextbrowser.h"
#include "qmaprouter.h"
#include "reporttabsframe.h"
#include "rvtlogger.h"
#include "synopsisgenerator.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "velt.h"
#include "veltthread.h"
#include "versionchecker.h"
#include "widgetresources.h"
#include "windowplacement.h"

#include <QApplication>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPageSetupDialog>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>

#include <algorithm>

ASNResolver *MainForm::GlobalResolver = nullptr;

// The platform's keys for Quit; Ctrl+Q, the Linux desktops' key, where its
// theme names none (the offscreen one, a desktop without a theme of its own).
static QList<QKeySequence> quitKeys()
{
    const QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Quit);
    return keys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : keys;
}

// A static library's resources are registered by hand, outside any namespace.
static void registerMainFormResources()
{
    Q_INIT_RESOURCE(mainform);
}

MainForm::MainForm(QWidget *parent, Qt::WindowFlags flags, MainForm *opener)
    : QMainWindow(parent, flags), ui(std::make_unique<Ui::MainFormClass>()), opener(opener)
{
    static const bool resourcesRegistered = (registerMainFormResources(), true);
    Q_UNUSED(resourcesRegistered);
    initWidgetResources();

    engineThread = new VeltThread(this);
    engineThread->start(QThread::InheritPriority);

    // Zero-filled on purpose: this record only carries the window to the
    // lookup workers, never the engine's trace defaults.
    lookupSession = new _velt_session_params();
    lookupSession->host = this;

    ui->setupUi(this);
    if (opener)
        resize(opener->size());

    ui->OptionsScroll->setWidget(ui->OptionsFrame);
    ui->OptionsScroll->setWidgetResizable(true);
    ui->vboxLayout1->addStretch(1);

    ui->CentralSplitter->setSizes({optionColumnWidth(), 600});
    ui->CentralSplitter->setCollapsible(0, true);
    // A wider window widens the report, whose columns want the room; the
    // option column keeps its width.
    ui->CentralSplitter->setStretchFactor(1, 1);

    ui->StandartOptionsFrame->setTitle(tr("Standard Options"));
    ui->AdvPDetailsFrame->setTitle(tr("Advanced Probe Details"));
    ui->AdvTDetailsFrame->setTitle(tr("Advanced Tracing Details"));

    createStatusBar();
    createAnimation();
    statusBar()->addPermanentWidget(busyBar, 0);
    createColumnsMenu();

    ui->actionShowAdvPDetailsOpt->setCheckable(true);
    ui->actionShowAdvTDetailsOpt->setCheckable(true);

    connectActions();

    if (GlobalResolver) {
        ++GlobalResolver->useCount;
    } else {
        GlobalResolver = new ASNResolver(parent, RisSource);
        GlobalResolver->useCount = 1;
    }
    // The report of each trace asks the shared resolver for names as it is filled.
    engineThread->model.setResolver(GlobalResolver);

    loadInspectorsSettings();
    readprefs(true);

    RVTLogger::WriteToLog(1, QStringLiteral("Creating of main window"));

    connectResolver();

    ReportTabsFrame *report = ui->ReportFrame;
    connect(ui->actionExport, &QAction::triggered, report, &ReportTabsFrame::exportactionhandler);
    connect(ui->actionExport_To_Email, &QAction::triggered, report,
            &ReportTabsFrame::emailexportactionhandler);
    connect(ui->actionExport_KML, &QAction::triggered, report, &ReportTabsFrame::kmlexporthandler);
    connect(ui->actionPrint, &QAction::triggered, report, &ReportTabsFrame::printactionhandler);

    createVersionChecker();

    if (opener) {
        ui->actionHideToolbarText->setText(opener->ui->actionHideToolbarText->text());
        toolbarHeight = opener->toolbarHeight;
        ui->mainToolBar->setToolButtonStyle(opener->ui->mainToolBar->toolButtonStyle());
        placeToolbar();
    } else {
        startStartupUpdateCheck();
        restoreWindowState();
    }

    synopsis = new SynopsisGenerator(this);
    ui->ReportFrame->WatchSynopsis(synopsis);
}

MainForm::~MainForm()
{
    // The order matters: nothing may still run for this window when the
    // lookup session it hands to the workers is freed.
    StopVelt();
    delete engineThread;
    engineThread = nullptr;
    delete synopsis;
    synopsis = nullptr;
    releaseResolver();
    delete lookupSession;
    lookupSession = nullptr;
    RVTLogger::WriteToLog(1, QStringLiteral("Closing of main window"));
}

void MainForm::releaseResolver()
{
    ASNResolver *resolver = GlobalResolver;
    if (!resolver)
        return;
    resolver->ForgetSession(lookupSession);
    disconnect(resolver, nullptr, this, nullptr);
    disconnect(resolver, nullptr, ui->ReportFrame, nullptr);
    disconnect(resolver, nullptr, ui->ReportFrame->ui->MapFrame, nullptr);
    ui->ReportFrame->ui->MapFrame->SetResolver(nullptr);
    if (--resolver->useCount <= 0) {
        GlobalResolver = nullptr;
        delete resolver;
    }
}

void MainForm::createStatusBar()
{
    auto *left = new QFrame(statusBar());
    left->setFixedSize(300, 16);
    left->setFrameShape(QFrame::NoFrame);
    left->setFrameShadow(QFrame::Plain);
    left->setLayoutDirection(Qt::LeftToRight);

    targetPortLabel = new QLabel(left);
    targetPortLabel->setGeometry(0, 0, 80, 16);
    targetPortLabel->setStyleSheet(QStringLiteral("font-size:11px;"));
    targetPortLabel->setText(tr("  Target Port:"));

    ledLabel = new QLabel(left);
    ledLabel->setGeometry(81, 0, 16, 16);
    ledLabel->setPixmap(QPixmap(QStringLiteral(":/new/leds/Resources/redled.png")));

    statusLabel = new QLabel(left);
    statusLabel->setGeometry(108, 0, 212, 16);
    statusLabel->setStyleSheet(QStringLiteral("font-size:11px;"));
    statusLabel->setText(tr("No data"));

    statusBar()->addWidget(left, 0);

    busyBar = new QProgressBar(statusBar());
    busyBar->setObjectName(QStringLiteral("StatusBarProgress"));
    busyBar->setFixedSize(100, 16);
    busyBar->hide();
    new BusyBarPacer(busyBar);
}

void MainForm::createAnimation()
{
    QFrame *topBar = ui->ReportFrame->ui->frame;
    animation = new AnimationFrame(topBar);
    animation->setObjectName(QStringLiteral("Animation"));
    animation->setFixedSize(32, 18);
    for (int i = 1; i <= 12; ++i)
        animation->AppendShot(
            QStringLiteral(":/new/animat/Resources/indicator%1.png").arg(i, 2, 10, QLatin1Char('0')));
    animation->setIdleShot(QStringLiteral(":/new/animat/Resources/indicator00.png"));
    topBar->layout()->addWidget(animation);
}

void MainForm::createColumnsMenu()
{
    columnsMenu = new QMenu(ui->menuView);
    columnsMenu->setTitle(QCoreApplication::translate("MainWindow", "&Columns"));
    ReportTabsFrame *report = ui->ReportFrame;
    for (int column = 1; column <= 10; ++column) {
        if (QAction *action = report->columnActions[column])
            columnsMenu->addAction(action);
    }
    columnsMenu->addSeparator();
    if (report->showAllAction)
        columnsMenu->addAction(report->showAllAction);
    ui->menuView->insertMenu(ui->actionPreferences, columnsMenu);
}

void MainForm::connectActions()
{
    connect(ui->TCPRadioButton, &QRadioButton::toggled, this, &MainForm::loadprotocolports);
    connect(ui->UDPRadioButton, &QRadioButton::toggled, this, &MainForm::loadprotocolports);
    connect(ui->actionHideToolbarText, &QAction::triggered, this, &MainForm::toggleToolbarText);
    connect(ui->actionHideOptions, &QAction::triggered, this, &MainForm::hideShowOptions);
    connect(ui->CentralSplitter, &QSplitter::splitterMoved, this, &MainForm::splitterMoved);
    connect(ui->actionPreferences, &QAction::triggered, this, &MainForm::openpreferences);
    connect(ui->actionClose, &QAction::triggered, this, &MainForm::close);
    ui->actionQuit->setShortcuts(quitKeys());
    connect(ui->actionQuit, &QAction::triggered, this, &MainForm::quitapplication);
    connect(ui->actionNew, &QAction::triggered, this, &MainForm::newwindow);
    connect(ui->actionFeedback, &QAction::triggered, this, &MainForm::openfeedback);
    connect(ui->actionHelp, &QAction::triggered, this, &MainForm::openhelp);
    connect(ui->actionUpdate, &QAction::triggered, this, &MainForm::opencheckforupdates);
    connect(ui->actionShowAdvPDetailsOpt, &QAction::toggled, this, &MainForm::TogglePDOptions);
    connect(ui->actionShowAdvTDetailsOpt, &QAction::toggled, this, &MainForm::ToggleTDOptions);
    connect(ui->actionAbout, &QAction::triggered, this, &MainForm::openaboutdialog);
    connect(ui->actionPage_Setup, &QAction::triggered, this, &MainForm::pagesetupactionhandler);
    connect(ui->TCPRadioButton, &QRadioButton::toggled, this, &MainForm::CheckTCPBasicState);
}

void MainForm::connectResolver()
{
    // Every window connects the shared resolver: each receives every answer
    // and keeps those of its own rows.
    ASNResolver *resolver = GlobalResolver;
    ReportTabsFrame *report = ui->ReportFrame;
    QMapRouter *map = report->ui->MapFrame;
    connect(resolver, &ASNResolver::ipresolved, report, &ReportTabsFrame::IPResolved);
    connect(resolver, &ASNResolver::nameaquired, report, &ReportTabsFrame::NameAcquired);
    connect(resolver, &ASNResolver::geolocated, map, &QMapRouter::GeolocationIsFound);
    connect(resolver, &ASNResolver::ipresolved, map, &QMapRouter::ASNIsFound);
    connect(resolver, &ASNResolver::nameaquired, map, &QMapRouter::HostnameIsFound);
    connect(resolver, &ASNResolver::geounavailable, this, &MainForm::GeoUnavailable);
    // The map asks the same resolver where its route's points are.
    map->SetResolver(resolver);
}

bool MainForm::event(QEvent *e)
{
    // The base class deletes the window on this one: nothing may follow it.
    if (e->type() == QEvent::DeferredDelete)
        return QMainWindow::event(e);
    const bool handled = QMainWindow::event(e);
    handleWindowStateEvent(e);
    if (e->type() == QEvent::Close && e->isAccepted())
        stopRunOfHiddenWindow();
    return handled;
}

void MainForm::stopRunOfHiddenWindow()
{
    // A window nobody sees must not keep probing, nor start to when the
    // name of its target comes back.
    ui->ReportFrame->AbandonTargetLookup();
    const bool running = ui->ReportFrame->isRunning();
    if (running || traceLive || engineThread->isBusy())
        StopVelt();
    if (running)
        ui->ReportFrame->SetStateStopped();
}

void MainForm::LaunchDefaultBrowser(QString text, QWidget *messageParent)
{
    ExtTextBrowser::LaunchDefaultBrowser(text, messageParent);
}

void MainForm::newwindow()
{
    auto *window = new MainForm(nullptr, Qt::WindowFlags(), this);
    // Closing hides a window; one opened here goes entirely, with its trace.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // A title bar's height away from this window and wholly on the screen:
    // where the platform would put it, the window may reach past the
    // screen's edge. Its frame will be as this window's.
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    window->placeFrame(cascadedFrame(frameGeometry(), step, availableAreas()),
                       frameMargins(frameGeometry(), geometry()));
    window->show();
}

void MainForm::quitapplication()
{
    // This window closes last: the window closed last leaves its state for
    // the next start, and this is the one the user chose Quit in.
    QList<MainForm *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<MainForm *>(widget);
        if (window && window != this && window->isVisible())
            windows.append(window);
    }
    windows.append(this);
    for (MainForm *window : windows) {
        // Nothing is deleted on the way out: a window may be running a
        // dialog's own event loop, which would delete it under the dialog.
        // The process ends right after.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!window->close())
            return;
    }
    // Also when a window without parent (a message box) is still open.
    QCoreApplication::quit();
}

void MainForm::pagesetupactionhandler()
{
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

void MainForm::openaboutdialog()
{
    auto *about = new AboutDialog(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setModal(true);
    about->show();
}

void MainForm::openfeedback()
{
    LaunchDefaultBrowser(productSiteAddress() + QStringLiteral("/feedback/"), this);
}

void MainForm::openhelp()
{
    LaunchDefaultBrowser(productSiteAddress() + QStringLiteral("/help/manual/"), this);
}

void MainForm::CheckTCPBasicState(bool on)
{
    if (!on)
        ui->BasicTCPCheckBox->setChecked(false);
}

void MainForm::on_RandomSPortCheckBox_stateChanged(int)
{
    if (!loadingPorts)
        userSourcePort = true;
}

void MainForm::on_SPortSpinBox_valueChanged(int)
{
    if (!loadingPorts)
        userSourcePort = true;
}

void MainForm::splitterMoved()
{
    const QList<int> sizes = ui->CentralSplitter->sizes();
    const bool shown = !sizes.isEmpty() && sizes.first() > 0;
    ui->actionHideOptions->setText(shown ? tr("Hide Options") : tr("Show Options"));
}

// Wide enough for the option panels' widest row and the column's scroll bar.
int MainForm::optionColumnWidth() const
{
    const int content = ui->OptionsFrame->sizeHint().width() +
                        ui->OptionsScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return std::max(290, content);
}

void MainForm::hideShowOptions()
{
    if (ui->actionHideOptions->text() == tr("Hide Options"))
        ui->CentralSplitter->setSizes({0, width()});
    else
        ui->CentralSplitter->setSizes({optionColumnWidth(), width() - optionColumnWidth()});
    splitterMoved();
}

void MainForm::toggleToolbarText()
{
    setUnifiedTitleAndToolBarOnMac(false);
    applyToolbarText(ui->actionHideToolbarText->text() != tr("Hide Toolbar Text"));
    placeToolbar();
}

void MainForm::applyToolbarText(bool textShown)
{
    if (textShown) {
        ui->actionHideToolbarText->setText(tr("Hide Toolbar Text"));
        toolbarHeight = 55;
        ui->mainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else {
        ui->actionHideToolbarText->setText(tr("Show Toolbar Text"));
        toolbarHeight = 39;
        ui->mainToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

void MainForm::placeToolbar()
{
    QToolBar *bar = ui->mainToolBar;
    bar->setGeometry(QRect(bar->geometry().topLeft(), QSize(width(), toolbarHeight)));
    setUnifiedTitleAndToolBarOnMac(true);
}
