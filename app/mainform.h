#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <QString>

#include <memory>

#include "tracecontrol.h"

namespace Ui
{
class MainFormClass;
}

class QLabel;
class QMenu;
class QProgressBar;
class AnimationFrame;
class ASNResolver;
class SynopsisGenerator;
class VeltThread;
class VersionChecker;
class AutoPortsEvent;
class BeginReportEvent;
class NewVersionEvent;
class SimpleLogEvent;
class TraceEvent;
class VeltExitEvent;
struct _velt_session_params;

// The main window: the option column, the report frame, menus, tool bar and
// status bar, and the trace of its own engine thread. Its report frame asks
// it for traces, options and the busy indicator through TraceControl.
//
// Where the work lives:
//   mainform.cpp          construction, teardown, small slots
//   mainformtrace.cpp     StartVelt, StopVelt, the one handler of posted events, the status light
//   mainformcontrol.cpp   what the report frame asks of the window (TraceControl)
//   mainformsettings.cpp  preferences, option panels and window state in the settings
//   mainformupdate.cpp    the update check and the newer-version prompt
class MainForm : public QMainWindow, public TraceControl
{
    Q_OBJECT

public:
    explicit MainForm(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                      MainForm *opener = nullptr);
    ~MainForm() override;

    // The resolver all windows share; null until the first window exists.
    static ASNResolver *GlobalResolver;

    // Opens a URL text in the desktop's default browser; a failure is logged
    // and told in a box over `messageParent` when one is given.
    static void LaunchDefaultBrowser(QString text, QWidget *messageParent = nullptr);

    // Starts a trace of the dotted IPv4 `address`; does nothing while a trace runs.
    void StartVelt(QString address, int port);
    // Stops a running trace, waits for it, keeps its summary and closes its session.
    void StopVelt();

    // Fills a freshly opened engine session from the option panels, the
    // settings and the destination `port`; the target text is targetBuffer.
    void applySessionOptions(_velt_session_params *session, int port);

    void readprefs(bool);
    void loadInspectorsSettings();
    void saveInspectorsSettings();

    // TraceControl, for the report frame (mainformcontrol.cpp).
    void startTrace(const QString &address, int port) override;
    void stopTrace() override;
    QString protocolName() const override;
    bool isOptionPanelEnabled(OptionPanel panel) const override;
    void setOptionPanelEnabled(OptionPanel panel, bool enabled) override;
    bool isLoadingPorts() const override;
    void showBusy(bool busy) override;
    void showNameLookup(const QString &name) override;
    QPrinter *windowPrinter() override;
    TraceLookupSources lookupSources() const override;

public slots:
    void GeoUnavailable(bool nedrik, int sessId);
    void openpreferences();
    void openaboutdialog();
    void loadprotocolports();
    void newwindow();
    // Closes every main window as its own Close does, this one last, and
    // ends the program; stops at a window that refuses to close.
    void quitapplication();
    void openfeedback();
    void openhelp();
    void opencheckforupdates();
    void pagesetupactionhandler();
    void TogglePDOptions(bool en);
    void ToggleTDOptions(bool en);
    void CheckTCPBasicState(bool);
    void toggleToolbarText();
    void hideShowOptions();
    void splitterMoved();
    void vercheckedhandler(QString verstr, QString build);
    void vercheckerrhandler();

    // setupUi connects these by name; slots connected by hand must not start with "on_".
    void on_SPortSpinBox_valueChanged(int);
    void on_RandomSPortCheckBox_stateChanged(int);

protected:
    bool event(QEvent *e) override;
    void customEvent(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

public:
    QMenu *columnsMenu = nullptr;
    QProgressBar *busyBar = nullptr;
    QLabel *targetPortLabel = nullptr;
    QLabel *ledLabel = nullptr;
    QLabel *statusLabel = nullptr;
    bool nameLookupShown = false; // the status bar says a target's name is being looked up
    QString statusBeforeLookup;   // what it said before
    AnimationFrame *animation = nullptr;

    // Summary of the last trace, copied from its session when it ends.
    QString localAddress;
    QString localHostName;
    QString deviceName;
    QString startTime;
    QString endTime;
    QString targetText;
    QString targetAddress;
    int traceSourcePort = 0;
    int traceDestinationPort = 0;
    int traceProtocol = 0;

    VeltThread *engineThread = nullptr;
    int sessionId = -1;
    std::unique_ptr<Ui::MainFormClass> ui;
    _velt_session_params *lookupSession = nullptr;
    QPrinter printer{QPrinter::ScreenResolution};
    bool loadingPorts = false;
    SynopsisGenerator *synopsis = nullptr;
    int traceEndCount = 1;
    QString pendingLog;
    int traceEnds[5] = {0, 0, 0, 0, 0};
    char targetBuffer[255] = {};
    bool firstActivation = true;
    bool useUTC = true;
    int toolbarHeight = 55;
    VersionChecker *versionChecker = nullptr;
    MainForm *opener = nullptr;
    bool userSourcePort = false;

    // The current trace still wants its report and exit: cleared when it is
    // stopped, so that a late exit event neither rebuilds nor repeats it.
    bool traceLive = false;

private:
    // Construction helpers (mainform.cpp).
    void createStatusBar();
    void createAnimation();
    void createColumnsMenu();
    void connectActions();
    void connectResolver();
    void placeToolbar();
    void applyToolbarText(bool textShown);

    // Trace control (mainformtrace.cpp).
    void closeEngineSession();
    void showTraceResult(bool open, const QString &text);
    void handleLog(SimpleLogEvent *e);
    void handleBeginReport(BeginReportEvent *e);
    void handleExit(VeltExitEvent *e);
    void handleAutoPorts(AutoPortsEvent *e);
    void trimSessionLog();
    void countSynopsisRows();
    bool isCurrentTrace(const TraceEvent &e) const;

    // Update check (mainformupdate.cpp).
    void createVersionChecker();
    void startStartupUpdateCheck();
    void handleNewVersion(NewVersionEvent *e);

    // Window state kept in the settings (mainformsettings.cpp).
    void restoreWindowState();
    // The screens' available areas, where windows may stand.
    static QList<QRect> availableAreas();
    // Sets the geometry so that the window's frame, whose margins are
    // `margins`, is `frame` moved and shrunk onto the screens' available
    // area.
    void placeFrame(const QRect &frame, const QMargins &margins);
    int optionColumnWidth() const;
    void handleWindowStateEvent(QEvent *e);

    // Teardown and hidden windows (mainform.cpp).
    void releaseResolver();
    void stopRunOfHiddenWindow();
};
