// Report frame: exports of the current tab to files, and the documents that printing and mail reuse.
#include "reporttabsframe.h"

#include "desktopopener.h"
#include "exportfilewriter.h"
#include "mailhandoff.h"
#include "reportcsvwriter.h"
#include "reporthtmlwriter.h"
#include "reportimagewriter.h"
#include "rvtlogger.h"
#include "ui_reporttabsframe.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>

namespace
{

// The values follow the order of ReportTabs' tabs and index ExportKinds directly.
enum ExportTab { ReportTab = 0, SynopsisTab = 1, ChartsTab = 2, GeoTab = 3, LogTab = 4, StatsTab = 5 };

// One row per tab: the default extension, a fixed stem for the proposed file name, the dialog
// title and the file-type filter.
struct ExportKind {
    const char *ext;
    const char *stem; // with the dot; null: the tab's name and the target
    const char *title;
    const char *filter;
};

// %1 takes the extension in upper case and %2 as given, so csv gives "CSV Files (*.csv);;All Files
// (*)".
const char *const PlainFilter = QT_TRANSLATE_NOOP("ReportTabsFrame", "%1 Files (*.%2);;All Files (*)");
const char *const GeoFilter =
    QT_TRANSLATE_NOOP("ReportTabsFrame", "%1 Files (*.%2);;KML Files (*.kml);;All Files (*)");

// Rows must stay in ExportTab order, because exportactionhandler indexes this array by the tab
// number.
const ExportKind ExportKinds[] = {
    {"csv", nullptr, QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Report As"), PlainFilter},
    {"html", QT_TRANSLATE_NOOP("ReportTabsFrame", "/synopsis."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Synopsis As"), PlainFilter},
    {"png", nullptr, QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Graph As"), PlainFilter},
    {"png", nullptr, QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Route As"), GeoFilter},
    {"html", QT_TRANSLATE_NOOP("ReportTabsFrame", "/lastlog."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Log As"), PlainFilter},
    {"csv", nullptr, QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Statistics As"), PlainFilter},
};

// An empty text means the write succeeded, which matches what WriteTabExport promises its callers.
QString reason(const ExportFileWriter::Result &result)
{
    return result.ok ? QString() : result.error;
}

} // namespace

QString ReportTabsFrame::WriteTabExport(int tab, const QString &fileName)
{
    switch (tab) {
    case ReportTab:
        return reason(ExportFileWriter::saveText(fileName, ReportCsvWriter::reportCsv(*ui->TraceReportTree)));
    case SynopsisTab: {
        QTextDocument doc;
        GenerateSynopsisReport(doc);
        return reason(ExportFileWriter::saveText(fileName, doc.toHtml()));
    }
    case ChartsTab:
        return reason(ExportFileWriter::saveImage(
            fileName, ReportImageWriter::chartImage(*ui->LatGraphView, chartTitleLine1, chartTitleLine2)));
    case GeoTab: {
        // On the Geo tab, a name ending in KML saves the route as KML text; any other name saves a
        // picture.
        if (ExportFileWriter::isKmlName(fileName)) {
            QString kml;
            ui->MapFrame->GenerateKML(kml);
            return reason(ExportFileWriter::saveText(fileName, kml));
        }
        QImage image;
        // While the disabled-map label is showing, the picture is made from its text instead of
        // from the map.
        if (ui->DisabledMapLabel->isVisibleTo(ui->GeoTab)) {
            image = ReportImageWriter::disabledMapImage(ui->DisabledMapLabel->text());
        } else {
            // A credit line is added only while the attribution label has text, and it names the
            // source recorded in sourceShown.
            const QString credit =
                attributionLabel->text().isEmpty() ? QString() : ReportImageWriter::creditText(sourceShown);
            image = ReportImageWriter::mapImage(ui->MapFrame->GetMapImage(), credit, chartTitleLine1,
                                                chartTitleLine2);
        }
        return reason(ExportFileWriter::saveImage(fileName, image));
    }
    case LogTab:
        // FlushLogs runs first, so the log document is read after it.
        FlushLogs();
        return reason(ExportFileWriter::saveText(fileName, ui->LogTextBrowser->document()->toHtml()));
    case StatsTab:
        return reason(
            ExportFileWriter::saveText(fileName, ReportCsvWriter::statisticsCsv(*ui->StatTreeWidget)));
    // Any index outside the six tabs gets this reason instead of a file.
    default: return tr("there is nothing to export on this tab");
    }
}

void ReportTabsFrame::exportactionhandler()
{
    // Runs before QDir::currentPath is read for the proposed file name below.
    ExportFileWriter::enterFirstExportFolder();
    const int tab = ui->ReportTabs->currentIndex();
    if (tab < ReportTab || tab > StatsTab)
        return;
    const ExportKind &kind = ExportKinds[tab];
    const QString ext = QLatin1String(kind.ext);
    // Tabs without a fixed stem propose the tab's name and the traced target. For example, the
    // Report tab after tracing example.com proposes currentPath + "/Report-example.com.csv".
    const QString stem = kind.stem ? tr(kind.stem) : ProposedExportStem(tab) + QLatin1Char('.');
    const QString defaultFile = QDir::currentPath() + stem + ext;
    const QString filter = tr(kind.filter).arg(ext.toUpper(), ext);
    const QString chosen = QFileDialog::getSaveFileName(this, tr(kind.title), defaultFile, filter);
    if (chosen.isEmpty())
        return;
    ExportFileWriter::enterFolderOf(chosen);
    // The Geo tab has its own extension rule, so a name the user typed as .kml can stay KML.
    const QString fileName = tab == GeoTab ? ExportFileWriter::withGeoExtension(chosen)
                                           : ExportFileWriter::withExtension(chosen, ext);
    // The dialog asked about the name as typed, not about the one with the
    // extension added.
    if (ExportFileWriter::overwritesUnasked(chosen, fileName) &&
        QMessageBox::question(this, tr(kind.title),
                              tr("\"%1\" already exists.\nDo you want to replace it?")
                                  .arg(QDir::toNativeSeparators(fileName))) != QMessageBox::Yes)
        return;
    // An empty result from WriteTabExport means the file was written.
    const QString error = WriteTabExport(tab, fileName);
    if (!error.isEmpty()) {
        ShowExportFailure(ExportFileWriter::failureMessage(fileName, {false, error}));
        return;
    }
    // Reached only after a successful write.
    ExportFileWriter::handToRealUser(fileName);
}

void ReportTabsFrame::kmlexporthandler()
{
    QString kml;
    ui->MapFrame->GenerateKML(kml);
    // An empty KML text means the map has no located route.
    if (kml.isEmpty()) {
        ShowExportFailure(tr("There is no located route on the map to export."));
        return;
    }
    // The process's private folder: a fixed name in the shared temporary
    // folder could be taken by another user first.
    const QString folder = MailSender::attachmentFolder();
    // Falls back to the shared temporary folder when attachmentFolder gives an empty path.
    const QString fileName =
        (folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/rvtresult.kml");
    const ExportFileWriter::Result written = ExportFileWriter::saveText(fileName, kml);
    if (!written.ok) {
        ShowExportFailure(ExportFileWriter::failureMessage(fileName, written));
        return;
    }
    ExportFileWriter::handToRealUser(fileName);
    // The desktop answer can arrive after the frame is gone; the QPointer turns null then, and the
    // save offer is skipped.
    QPointer<ReportTabsFrame> frame(this);
    openWithDesktop(QUrl::fromLocalFile(fileName), [frame, fileName, kml](bool ok, const QString &error) {
        if (ok)
            return;
        RVTLogger::WriteToLog(0, tr("Opening the route failed: %1").arg(error));
        // The failed file is removed, and the captured kml text lets the user still save it
        // elsewhere.
        QFile::remove(fileName);
        if (frame)
            frame->OfferToSaveKml(kml);
    });
}

void ReportTabsFrame::OfferToSaveKml(const QString &kml)
{
    // The box is parented to the frame, deletes itself on close and is opened window-modal without
    // blocking.
    auto *box =
        new QMessageBox(QMessageBox::Question, tr("Ruvanta"),
                        tr("No program could open the route (a KML file): do you want to save it instead?"),
                        QMessageBox::Save | QMessageBox::Cancel, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The answer arrives asynchronously through finished; because the connection's context is
    // this, it ends with the frame.
    connect(box, &QMessageBox::finished, this, [this, kml](int answer) {
        if (answer != QMessageBox::Save)
            return;
        ExportFileWriter::enterFirstExportFolder();
        const QString chosen = QFileDialog::getSaveFileName(this, tr("Save Route As"),
                                                            QDir::currentPath() + ProposedExportStem(GeoTab) +
                                                                QStringLiteral(".kml"),
                                                            tr("KML Files (*.kml);;All Files (*)"));
        if (chosen.isEmpty())
            return;
        ExportFileWriter::enterFolderOf(chosen);
        const QString fileName = ExportFileWriter::withExtension(chosen, QStringLiteral("kml"));
        const ExportFileWriter::Result saved = ExportFileWriter::saveText(fileName, kml);
        if (!saved.ok) {
            ShowExportFailure(ExportFileWriter::failureMessage(fileName, saved));
            return;
        }
        ExportFileWriter::handToRealUser(fileName);
    });
    box->open();
}

QString ReportTabsFrame::ProposedExportStem(int tab) const
{
    // For example, the Geo tab with a last target of example.com gives "/Geo-example.com".
    return QLatin1Char('/') + ExportFileWriter::proposedStem(ui->ReportTabs->tabText(tab), tracedTarget);
}

void ReportTabsFrame::ShowExportFailure(const QString &text)
{
    // Not waited for: the window goes on while the message is up.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Ruvanta"), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void ReportTabsFrame::GenerateSynopsisReport(QTextDocument &doc)
{
    // The synopsis text is exported only while its browser is visible within the tab; otherwise an
    // empty text is composed.
    const bool shown = ui->SynopsisTextBrowser->isVisibleTo(ui->SynopsisTab);
    ReportHtmlWriter::composeSynopsis(doc, shown ? PrepareSynopsisForExport() : QString());
}

void ReportTabsFrame::GenerateReport(QTextDocument &doc, bool report, bool statistics)
{
    // A part that was not asked for is passed as a null tree.
    ReportHtmlWriter::appendReport(doc, report ? ui->TraceReportTree : nullptr,
                                   statistics ? ui->StatTreeWidget : nullptr);
}
