// Report frame: printing of the current tab on the window's printer.
#include "reporttabsframe.h"

#include "reportimagewriter.h"
#include "reportpageprinter.h"
#include "ui_reporttabsframe.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace
{

// Tab indices in the order of ReportTabs, the same values its currentIndex gives to PrintTab.
enum PrintTab { ReportTab = 0, SynopsisTab = 1, ChartsTab = 2, GeoTab = 3, LogTab = 4, StatsTab = 5 };

// Prints with no dialog on the window's printer. Nothing happens when there is no traceControl or
// it gives no printer.
void printOnWindowPrinter(ReportTabsFrame *frame, int tab)
{
    if (QPrinter *printer = frame->traceControl ? frame->traceControl->windowPrinter() : nullptr)
        frame->PrintTab(tab, *printer);
}

// The picture is drawn with the chart's current settings, so a caller that wants another look must
// set the chart up before calling and restore it afterwards.
void printChartPage(ReportPagePrinter &pages, Ui::ReportTabsFrameClass &ui, const QString &title1,
                    const QString &title2)
{
    LatencyGraphView *chart = ui.LatGraphView;
    pages.printPicturePage(title1, title2, [chart](QImage &picture) {
        QPainter painter(&picture);
        chart->DrawOn(painter);
    });
}

} // namespace

// The user confirms through the print dialog first; if it is cancelled, nothing is printed.
void ReportTabsFrame::printactionhandler()
{
    QPrinter *printer = traceControl ? traceControl->windowPrinter() : nullptr;
    if (!printer)
        return;
    QPrintDialog dialog(printer, window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTab(ui->ReportTabs->currentIndex(), *printer);
}

// Prints one tab's content on the given printer. An index that matches no tab prints nothing.
void ReportTabsFrame::PrintTab(int tab, QPrinter &printer)
{
    switch (tab) {
    case ReportTab: {
        QTextDocument doc;
        GenerateReport(doc, true, false);
        // The chart page is a plain stairs chart in landscape, the table
        // follows in the user's orientation, both in one job.
        LatencyGraphView *chart = ui->LatGraphView;
        // The label setting is restored from the check box, not from the chart, so the box is
        // treated as the source of truth.
        const bool labels = ui->LabelsCheckBox->isChecked();
        const int style = chart->graphStyle();
        chart->setLabelsVisible(false);
        chart->setGraphStyle(LatencyGraphView::StairsStyle);
        chart->setMirrored(false);
        // The user's orientation is saved here. It is set back before the table is printed, so
        // only the chart page is in landscape.
        const QPageLayout::Orientation orientation = printer.pageLayout().orientation();
        printer.setPageOrientation(QPageLayout::Landscape);
        ReportPagePrinter pages(printer);
        printChartPage(pages, *ui, chartTitleLine1, chartTitleLine2);
        printer.setPageOrientation(orientation);
        chart->setLabelsVisible(labels);
        chart->setGraphStyle(style);
        // The box holds the user's mirroring choice, also while another
        // style is shown.
        chart->setMirrored(ui->MirroredCheckBox->isChecked());
        // The same ReportPagePrinter is used, so the table pages follow the chart page.
        pages.printDocument(doc);
        break;
    }
    case SynopsisTab: {
        QTextDocument doc;
        GenerateSynopsisReport(doc);
        ReportPagePrinter(printer).printDocument(doc);
        break;
    }
    case ChartsTab: {
        ReportPagePrinter pages(printer);
        printChartPage(pages, *ui, chartTitleLine1, chartTitleLine2);
        break;
    }
    case GeoTab: {
        ReportPagePrinter pages(printer);
        // While geolocation is off, the disabled label's text is printed in place of the map.
        if (ui->DisabledMapLabel->isVisibleTo(ui->GeoTab)) {
            pages.printTextPage(ui->DisabledMapLabel->text());
            break;
        }
        QMapRouter *map = ui->MapFrame;
        // The credit is drawn only when the attribution label shows one. It names the source that
        // internalSetGeoDS last put on the label.
        const QString credit =
            attributionLabel->text().isEmpty() ? QString() : ReportImageWriter::creditText(sourceShown);
        pages.printPicturePage(chartTitleLine1, chartTitleLine2, [map, credit](QImage &picture) {
            QPainter painter(&picture);
            map->PaintMapOn(&painter);
            if (!credit.isEmpty())
                ReportImageWriter::drawCredit(painter, credit);
        });
        break;
    }
    case LogTab:
        FlushLogs();
        ReportPagePrinter(printer).printDocument(*ui->LogTextBrowser->document());
        break;
    case StatsTab: {
        QTextDocument doc;
        // The statistics use the same report generator as the report tab, with its two flags
        // reversed.
        GenerateReport(doc, false, true);
        ReportPagePrinter(printer).printDocument(doc);
        break;
    }
    default: break;
    }
}

// Each Print method below prints one tab through printOnWindowPrinter, with no dialog, whichever
// tab is current.
void ReportTabsFrame::PrintTraceReport()
{
    printOnWindowPrinter(this, ReportTab);
}

void ReportTabsFrame::PrintSynopsis()
{
    printOnWindowPrinter(this, SynopsisTab);
}

void ReportTabsFrame::PrintLatencyGraph()
{
    printOnWindowPrinter(this, ChartsTab);
}

void ReportTabsFrame::PrintGeo()
{
    printOnWindowPrinter(this, GeoTab);
}

void ReportTabsFrame::PrintLog()
{
    printOnWindowPrinter(this, LogTab);
}

void ReportTabsFrame::PrintStatistics()
{
    printOnWindowPrinter(this, StatsTab);
}
