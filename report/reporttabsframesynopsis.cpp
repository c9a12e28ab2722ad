// Report frame: the synopsis page, its sections and its in-page script links.
#include "reporttabsframe.h"

#include "funtextbrowser.h"
#include "synopsisbyemail.h"
#include "synopsisgenerator.h"
#include "synopsispage.h"
#include "ui_reporttabsframe.h"

namespace
{

// The link's first "idx" item as a decimal number (a text that is no number
// reads as 0); false without one.
bool linkIndex(const QList<QPair<QString, QString>> &params, int &idx)
{
    // For example, idx=2 gives 2, idx=abc gives 0, and idx=-1 gives -1, which the caller rejects.
    for (const auto &item : params) {
        if (item.first == QLatin1String("idx")) {
            idx = item.second.toInt();
            return true;
        }
    }
    return false;
}

} // namespace

// UniqueConnection keeps repeated calls for the same generator from connecting each slot more than
// once.
void ReportTabsFrame::WatchSynopsis(SynopsisGenerator *generator)
{
    connect(generator, &SynopsisGenerator::synopsisProgress, this, &ReportTabsFrame::showSynopsisProgress,
            Qt::UniqueConnection);
    connect(generator, &SynopsisGenerator::synopsisIdle, this, &ReportTabsFrame::showSynopsisIdle,
            Qt::UniqueConnection);
    connect(generator, &SynopsisGenerator::synopsisReady, this, &ReportTabsFrame::showSynopsisPage,
            Qt::UniqueConnection);
}

// The three show methods each leave exactly one of the progress frame, the idle label and the page
// browser visible.
void ReportTabsFrame::showSynopsisProgress(const QString &statusText)
{
    ui->SynopsisProgressMessage->setText(statusText);
    ui->SynopsisProgressFrame->show();
    ui->SynopsisTextBrowser->hide();
    ui->TempSynopsisLabel->hide();
}

void ReportTabsFrame::showSynopsisIdle(const QString &statusText)
{
    ui->TempSynopsisLabel->setText(statusText);
    ui->SynopsisProgressFrame->hide();
    ui->SynopsisTextBrowser->hide();
    ui->TempSynopsisLabel->show();
}

// A selected value of -1 recomposes the record already on show.
void ReportTabsFrame::showSynopsisPage(int selected)
{
    RecomposeSynopsisPage(selected);
    ui->SynopsisProgressFrame->hide();
    ui->TempSynopsisLabel->hide();
    ui->SynopsisTextBrowser->show();
}

// Handles links clicked in the synopsis page. changesynopsis switches to another record; changedns
// selects a routing entry of the record on show and redraws it.
void ReportTabsFrame::ExecScript(QString name, QList<QPair<QString, QString>> Params)
{
    // While no record is on show a job may be writing the results: a link
    // clicked on an older page must not read them.
    const SynopsisGenerator *generator = lookupSources().synopsis;
    if (!generator || synopsisOnShow < 0 || synopsisOnShow >= int(generator->records.size()))
        return;
    int idx = 0;
    // A link without idx, or with a negative one, is ignored.
    if (!linkIndex(Params, idx) || idx < 0)
        return;
    if (name == QLatin1String("changesynopsis")) {
        if (idx < int(generator->records.size()))
            RecomposeSynopsisPage(idx);
    } else if (name == QLatin1String("changedns")) {
        // For example, with three routing entries, idx 2 selects the last one and idx 3 changes
        // nothing.
        SynopsisByEmail &record = *generator->records[synopsisOnShow];
        if (idx < record.routing.size()) {
            record.selectedDns = idx;
            RecomposeSynopsisPage(-1);
        }
    }
}

// Shows record idx, or with -1 the record already on show. Nothing happens when no record is on
// show or idx is past the records.
void ReportTabsFrame::RecomposeSynopsisPage(int idx)
{
    const SynopsisGenerator *generator = lookupSources().synopsis;
    if (!generator)
        return;
    if (idx < 0)
        idx = synopsisOnShow;
    if (idx < 0 || idx >= int(generator->records.size()))
        return;
    synopsisOnShow = idx;
    // Hop count, network crossings and distinct networks, as collected by the statistics code for
    // the current report.
    const SynopsisPage::RouteCounts counts{synopsisHopCount, synopsisNetCount, int(networkList.size())};
    const QList<SynopsisPage::Section> sections =
        SynopsisPage::sections(*generator, idx, counts, SynopsisPage::OnPage);
    FunTextBrowser *page = ui->SynopsisTextBrowser;
    // When the document already holds this record with the same sections, it is left untouched.
    if (composedSynopsis.holds(page->document(), idx, sections))
        return;
    page->clear();
    for (const SynopsisPage::Section &s : sections)
        CreateTable(page->document(), s.title, s.stem, s.body);
    // Remembered only after the build, so the next identical call returns early.
    composedSynopsis.remember(page->document(), idx, sections);
}

QTextTable *ReportTabsFrame::CreateTable(QTextDocument *doc, QString title, QString imageStem, QString body)
{
    return SynopsisPage::createTable(doc, title, imageStem, body);
}

// Exports the record on show with the export variant of its sections. Returns an empty string when
// there is no generator or nothing has been shown.
QString ReportTabsFrame::PrepareSynopsisForExport()
{
    const SynopsisGenerator *generator = lookupSources().synopsis;
    if (!generator || synopsisOnShow < 0)
        return QString();
    const SynopsisPage::RouteCounts counts{synopsisHopCount, synopsisNetCount, int(networkList.size())};
    return SynopsisPage::exportHtml(
        SynopsisPage::sections(*generator, synopsisOnShow, counts, SynopsisPage::ForExport));
}
