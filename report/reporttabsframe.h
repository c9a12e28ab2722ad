#pragma once

#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

#include "tracecontrol.h"

namespace Ui
{
class ReportTabsFrameClass;
}

class QAction;
class QColor;
class QHostInfo;
class QLabel;
class QTimer;
class QPoint;
class QPrinter;
class QTextDocument;
class QTextTable;
class QTreeWidgetItem;
class ReportTreeDelegate;
class ResolverAnswerQueue;
class VitalStatisticsRows;

// The right-hand half of a main window: the target bar (target, port,
// "Smart", Trace/Stop, trace style) and the six tabs Report, Synopsis,
// Charts, Geo, Log and Stats. The window reaches the form and several
// members directly; the frame asks the window only through TraceControl,
// and follows a change of the preferences itself. The slot bodies live in area files:
//   reporttabsframe.cpp           construction and wiring
//   reporttabsframelifecycle.cpp  target entry, Trace/Stop, running state, trace styles
//   reporttabsframecolumns.cpp    report columns, header and context menus
//   reporttabsframeexport.cpp     exports to files
//   reporttabsframemail.cpp       mail hand-off
//   reporttabsframeprint.cpp      printing
//   reporttabsframesynopsis.cpp   synopsis page and its in-page links
//   reporttabsframestatistics.cpp statistics trees and resolver reactions
//   reporttabsframemap.cpp        map and geolocation glue
class ReportTabsFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ReportTabsFrame(QWidget *parent);
    ~ReportTabsFrame() override;

    // Target entry and trace lifecycle.
    // Decodes the target field (see the lifecycle file). Returns the decoded
    // target, or an empty text when the field cannot be traced; `refusal`
    // then receives the sentence to show the user.
    QString DecodeUrl(QString *refusal = nullptr);
    void SetStateRunning();
    void SetStateStopped();
    // A Run is on exactly while the trace style box is disabled.
    bool isRunning() const;
    bool IsNeedRepeatTrace();
    bool GetStopTime(QDateTime &stop);

    // Report columns.
    void CreateMenuActions();
    void LoadColumnsSettings();
    void SaveColumnsSettings();

    // Statistics and resolver reactions.
    void ClearReport();
    void IncSynHopCount(QString address);
    void IncSynNetCount(QString network);
    void UpdateStatistics(int protocol, QString targetAddress, QString targetText, int destinationPort,
                          QString localAddress, int sourcePort, QString localHostName, QString deviceName,
                          QString startTime, QString endTime);
    bool isTraceBlocked();

    // Synopsis page.
    void RecomposeSynopsisPage(int idx);
    QTextTable *CreateTable(QTextDocument *doc, QString title, QString imageStem, QString body);
    QString PrepareSynopsisForExport();

    // Exports and printing.
    void GenerateSynopsisReport(QTextDocument &doc);
    void GenerateReport(QTextDocument &doc, bool report, bool statistics);
    void PrintTraceReport();
    void PrintSynopsis();
    void PrintLatencyGraph();
    void PrintGeo();
    void PrintLog();
    void PrintStatistics();

    // Exports, printing and mail on a given file or printer (the slots
    // supply the user's file, the fixed mail names and the window's printer).
    // WriteTabExport returns the system's reason when the file could not be
    // written, else an empty text.
    QString WriteTabExport(int tab, const QString &fileName);
    void PrintTab(int tab, QPrinter &printer);
    // Tells the user, without waiting, that an export or hand-off failed.
    void ShowExportFailure(const QString &text);
    // Asks whether to save the route that no program could open, and saves it.
    void OfferToSaveKml(const QString &kml);
    // "/" + the tab's name + "-" + the last trace's target: the file name an
    // export dialog proposes, without extension.
    QString ProposedExportStem(int tab) const;

    // Map and geolocation glue.
    void SetGeoDS(bool nedrik);
    void internalSetGeoDS(bool nedrik);
    void ToggleGeolocationTab(bool on);
    void PlaceRouteToMap();
    static QColor ReadGraphColor();
    // Reads the chart and anomaly colours from the store into the tree's
    // delegate and both charts; runs at construction and whenever the
    // preferences change.
    void ApplyDisplayColors();

    // Special-use addresses are never looked up or placed on the map.
    static bool isSpecialIP(QString address);

    // The form: every widget of the frame, by its object name.
    std::unique_ptr<Ui::ReportTabsFrameClass> ui;

    QAction *columnActions[11] = {};    // checkable, one per report column 0 to 10
    QAction *showAllAction = nullptr;   // "Show All" of the column menus
    QLabel *attributionLabel = nullptr; // on MapFrame: names the geolocation source
    bool portEdited = false;            // the port box changed other than by the window's port loading
    QString chartTitleLine1;            // title lines above exported, mailed and printed pictures
    QString chartTitleLine2;
    QString targetAddress;                  // dotted IPv4 address of the current Run's target
    QString tracedTarget;                   // the target as typed, of the last trace that ended
    ReportTreeDelegate *delegate = nullptr; // the report tree's delegate
    int synopsisHopCount = 0;               // hops counted for the synopsis routing sentence
    int synopsisNetCount = 0;               // network crossings counted for the synopsis
    QStringList networkList;                // distinct network names seen
    TraceControl *traceControl = nullptr;   // the window: top-most ancestor of the parent; not owned
    bool panelDisabled[3] = {};             // option panels disabled at the start of the Run
    int synopsisOnShow = -1;                // synopsis record the page shows; -1 none yet
    QDateTime stopTime;                     // end of a timed trace; null until one is asked for
    QString copiedCellText;                 // report cell last right-clicked, for Copy
    bool geoSource = true;                  // route geolocation source set by the window (true: Nedrik)
    QTreeWidgetItem *runRow = nullptr;      // the Run's row of the "Session Statistics" tree
    bool sourceShown = true;                // source the attribution label names (true: Nedrik)

    // Keeps the "Vital Statistics" rows in order and bounded.
    VitalStatisticsRows *vitalRows = nullptr;

    // Glue of the statistics, map and synopsis areas: where resolver answers
    // and the synopsis come from (the window's, unless a frame without a
    // window is given its own), and the page following a synopsis generator.
    using LookupSources = TraceLookupSources;
    LookupSources lookupSources() const;
    void SetOwnLookupSources(const LookupSources &sources);
    // Shows the generator's progress, idle text and finished page in the
    // Synopsis tab; connecting twice is harmless.
    void WatchSynopsis(SynopsisGenerator *generator);
    // Applies resolver answers still waiting for the next event-loop turn.
    void FlushResolverAnswers();
    // Forgets the name lookup of a Trace press still under way: its answer
    // starts nothing (a closed window must not start probing later), and the
    // window no longer shows it.
    void AbandonTargetLookup();

protected:
    // The Geo tab's resizes: the map follows its tab's size.
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // Fits the map to the tab again unless the user zoomed it by hand.
    void FitMapToTab();
    // The line under the map: the map's state and, after a trace none of
    // whose hops could be placed, why no route is drawn.
    void ShowRouteNote(const QString &note);
    QString mapState;
    QString mapNote;
    QTimer *mapFitTimer = nullptr; // coalesces a burst of resizes into one fit
    bool mapZoomedByHand = false;

    // Target entry (reporttabsframelifecycle.cpp): the steps of a Trace press.
    bool chooseMailServer(QString &target);
    void startRun(const QString &target, const QString &address, bool smartWasChecked);
    QString serviceProtocolName() const;
    // Why a looked-up name cannot be traced, for the user.
    static QString lookupFailure(const QString &target, const QHostInfo &info);
    int pendingLookupId = -1; // name lookup of the last Trace press still under way

public slots:
    void RunStopClick();
    void ReportHeaderContextMenuHandler(QPoint pos);
    void ReportCellCopyHandler();
    void ReportTableContextMenuHandler(QPoint pos);
    void IPResolved(QString ip);
    void NameAcquired(QString ip);
    void ToggleCol0(bool ch);
    void ToggleCol1(bool ch);
    void ToggleCol2(bool ch);
    void ToggleCol3(bool ch);
    void ToggleCol4(bool ch);
    void ToggleCol5(bool ch);
    void ToggleCol6(bool ch);
    void ToggleCol7(bool ch);
    void ToggleCol8(bool ch);
    void ToggleCol9(bool ch);
    void ToggleCol10(bool ch);
    void ShowAllColumns();
    void exportactionhandler();
    void emailexportactionhandler();
    void kmlexporthandler();
    void printactionhandler();
    void MapStateIsChanged(QString message);
    void AfterMapZoom(int newW, int newH);

private slots:
    // setupUi connects these by name; a slot connected by hand must not
    // start with "on_".
    void on_TargetPortSpinBox_valueChanged(int);
    void on_cb_Roads_toggled(bool);
    void on_cb_StateNames_toggled(bool);
    void on_cb_CountryNames_toggled(bool);
    void on_comboBox_currentIndexChanged(int);
    // Connected to SynopsisTextBrowser's signal of the same signature.
    void ExecScript(QString name, QList<QPair<QString, QString>> Params);

private:
    // Glue: the Synopsis tab following its generator (WatchSynopsis).
    void showSynopsisProgress(const QString &statusText);
    void showSynopsisIdle(const QString &statusText);
    void showSynopsisPage(int selected);
    // Glue: resolver answers are applied once per event-loop turn.
    ResolverAnswerQueue *resolverAnswers();
    void applyResolverAnswers(const QStringList &asnAnswers, const QStringList &hostAnswers);
    // Statistics: a note for the user, in both logs and the file log.
    void logStatisticsNote(const QString &text);
    ResolverAnswerQueue *answerQueue = nullptr;
    bool ownSources = false;
    LookupSources givenSources;
};
