// Report frame: exports of the current tab to files, and the documents that printing and mail reuse.
#include "reporttabsframe.h"

#include "exportfilewriter.h"
#include "mailhandoff.h"
#include "reportcsvwriter.h"
#include "reporthtmlwriter.h"
#include "reportimagewriter.h"
#include "ui_reporttabsframe.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTextDocument>
#include <QUrl>

namespace
{

enum ExportTab { ReportTab = 0, SynopsisTab = 1, ChartsTab = 2, GeoTab = 3, LogTab = 4, StatsTab = 5 };

struct ExportKind {
    const char *ext;
    const char *stem;
    const char *title;
    const char *filter;
};

const char *const PlainFilter = QT_TRANSLATE_NOOP("ReportTabsFrame", "%1 Files (*.%2);;All Files (*)");
const char *const GeoFilter =
    QT_TRANSLATE_NOOP("ReportTabsFrame", "%1 Files (*.%2);;KML Files (*.kml);;All Files (*)");

const ExportKind ExportKinds[] = {
    {"csv", QT_TRANSLATE_NOOP("ReportTabsFrame", "/untitled."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Report As"), PlainFilter},
    {"html", QT_TRANSLATE_NOOP("ReportTabsFrame", "/synopsis."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Synopsis As"), PlainFilter},
    {"png", QT_TRANSLATE_NOOP("ReportTabsFrame", "/untitled."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Graph As"), PlainFilter},
    {"png", QT_TRANSLATE_NOOP("ReportTabsFrame", "/untitled."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Route As"), GeoFilter},
    {"html", QT_TRANSLATE_NOOP("ReportTabsFrame", "/lastlog."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Log As"), PlainFilter},
    {"csv", QT_TRANSLATE_NOOP("ReportTabsFrame", "/untitled."),
     QT_TRANSLATE_NOOP("ReportTabsFrame", "Save Statistics As"), PlainFilter},
};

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
        if (ExportFileWriter::isKmlName(fileName)) {
            QString kml;
            ui->MapFrame->GenerateKML(kml);
            return reason(ExportFileWriter::saveText(fileName, kml));
        }
        QImage image;
        if (ui->DisabledMapLabel->isVisibleTo(ui->GeoTab)) {
            image = ReportImageWriter::disabledMapImage(ui->DisabledMapLabel->text());
        } else {
            const QString credit =
                attributionLabel->text().isEmpty() ? QString() : ReportImageWriter::creditText(sourceShown);
            image = ReportImageWriter::mapImage(ui->MapFrame->GetMapImage(), credit, chartTitleLine1,
                                                chartTitleLine2);
        }
        return reason(ExportFileWriter::saveImage(fileName, image));
    }
    case LogTab:
        return reason(ExportFileWriter::saveText(fileName, ui->LogTextBrowser->document()->toHtml()));
    case StatsTab:
        return reason(
            ExportFileWriter::saveText(fileName, ReportCsvWriter::statisticsCsv(*ui->StatTreeWidget)));
    default: return tr("there is nothing to export on this tab");
    }
}

void ReportTabsFrame::exportactionhandler()
{
    ExportFileWriter::enterFirstExportFolder();
    const int tab = ui->ReportTabs->currentIndex();
    if (tab < ReportTab || tab > StatsTab)
        return;
    const ExportKind &kind = ExportKinds[tab];
    const QString ext = QLatin1String(kind.ext);
    const QString defaultFile = QDir::currentPath() + tr(kind.stem) + ext;
    const QString filter = tr(kind.filter).arg(ext.toUpper(), ext);
    const QString chosen = QFileDialog::getSaveFileName(this, tr(kind.title), defaultFile, filter);
    if (chosen.isEmpty())
        return;
    ExportFileWriter::enterFolderOf(chosen);
    const QString fileName = tab == GeoTab ? ExportFileWriter::withGeoExtension(chosen)
                                           : ExportFileWriter::withExtension(chosen, ext);
    // The dialog asked about the name as typed, not about the one with the
    // extension added.
    if (ExportFileWriter::overwritesUnasked(chosen, fileName) &&
        QMessageBox::question(this, tr(kind.title),
                              tr("\"%1\" already exists.\nDo you want to replace it?")
                                  .arg(QDir::toNativeSeparators(fileName))) != QMessageBox::Yes)
        return;
    const QString error = WriteTabExport(tab, fileName);
    if (!error.isEmpty()) {
        ShowExportFailure(ExportFileWriter::failureMessage(fileName, {false, error}));
        return;
    }
    ExportFileWriter::handToRealUser(fileName);
}

void ReportTabsFrame::kmlexporthandler()
{
    // The process's private folder: a fixed name in the shared temporary
    // folder could be taken by another user first.
    const QString folder = MailSender::attachmentFolder();
    const QString fileName =
        (folder.isEmpty() ? QDir::tempPath() : folder) + QStringLiteral("/rvtresult.kml");
    const QString error = WriteTabExport(GeoTab, fileName);
    if (!error.isEmpty()) {
        ShowExportFailure(ExportFileWriter::failureMessage(fileName, {false, error}));
        return;
    }
    ExportFileWriter::handToRealUser(fileName);
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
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
    const bool shown = ui->SynopsisTextBrowser->isVisibleTo(ui->SynopsisTab);
    ReportHtmlWriter::composeSynopsis(doc, shown ? PrepareSynopsisForExport() : QString());
}

void ReportTabsFrame::GenerateReport(QTextDocument &doc, bool report, bool statistics)
{
    ReportHtmlWriter::appendReport(doc, report ? ui->TraceReportTree : nullptr,
                                   statistics ? ui->StatTreeWidget : nullptr);
}
