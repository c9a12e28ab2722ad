// Report frame: hand-off of the current tab's export to the mail client.
#include "reporttabsframe.h"

#include "exportfilewriter.h"
#include "mailhandoff.h"
#include "rvtlogger.h"
#include "ui_reporttabsframe.h"

#include <QDir>
#include <QPointer>

namespace
{

// One entry per report tab, in tab order, so the current tab index picks its entry directly. The
// translated stem starts with a slash so it can be appended to the folder path, and it ends with
// the dot that comes before the extension.
struct MailKind {
    const char *stem;
    const char *ext;
    const char *subject;
};

// Subjects are not translated; the file names are.
const MailKind MailKinds[] = {
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTReport."), "csv", "Ruvanta trace report."},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTSynopsis."), "html", "Ruvanta target synopsis."},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTGraph."), "png", "Ruvanta trace chart."},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTMap."), "png", "Ruvanta trace geo route."},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTLastLog."), "html", "Ruvanta log."},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "/RVTStat."), "csv", "Ruvanta statistics."},
};
// Index of the map entry in MailKinds. The mail for this tab carries a second file, with the same
// stem and the extension "kml".
constexpr int GeoTab = 3;
// The same body is used for every message, both in the log line and in the call to MailSender.
const QString Body = QStringLiteral("  ");

} // namespace

// Writes the current tab's export into the attachment folder, gives the files to the real user,
// then passes them to MailSender with a callback. Any failure before the hand-off is logged and
// shown to the user, and then the method returns without sending any mail.
void ReportTabsFrame::emailexportactionhandler()
{
    const int tab = ui->ReportTabs->currentIndex();
    // With no current tab (index -1), or an index past the table, the method does nothing.
    if (tab < 0 || tab >= int(std::size(MailKinds)))
        return;
    const MailKind &kind = MailKinds[tab];
    const QString subject = QLatin1String(kind.subject);

    const QString folder = MailSender::attachmentFolder();
    if (folder.isEmpty()) {
        const QString error = tr("no private folder for the attachments could be made");
        RVTLogger::WriteToLog(0, tr("Mail hand-off failed: %1").arg(error));
        ShowExportFailure(tr("The message could not be handed to the mail program: %1.").arg(error));
        return;
    }
    // For example, a folder F on the map tab gives F/RVTMap.png and F/RVTMap.kml.
    const QString stem = folder + tr(kind.stem);
    QStringList files{stem + QLatin1String(kind.ext)};
    if (tab == GeoTab)
        files << stem + QStringLiteral("kml");
    // Writing stops at the first file that fails. No file is then handed over or mailed, even one
    // that was already written.
    for (const QString &file : files) {
        const QString error = WriteTabExport(tab, file);
        if (!error.isEmpty()) {
            RVTLogger::WriteToLog(0, tr("Mail hand-off failed: %1: %2").arg(file, error));
            ShowExportFailure(ExportFileWriter::failureMessage(file, {false, error}));
            return;
        }
    }
    // This runs only after every write has succeeded.
    for (const QString &file : files)
        ExportFileWriter::handToRealUser(file);

    // The callback checks this guarded pointer before it touches the frame, so it does nothing to
    // a frame that has already been destroyed.
    QPointer<ReportTabsFrame> frame(this);
    // Success is silent. On failure, the mail program's error goes only to the log, and the user
    // sees a fixed hint instead.
    auto done = [frame](bool ok, const QString &error) {
        if (ok)
            return;
        // The mail program's own output can run to pages: the log keeps it.
        RVTLogger::WriteToLog(0, tr("Mail hand-off failed: %1").arg(error));
        if (frame)
            frame->ShowExportFailure(tr("The message could not be handed to the mail program: set up a "
                                        "default mail program for the desktop."));
    };
    // Two files only for the map tab; every other tab sends one.
    if (files.size() == 1) {
        RVTLogger::WriteToLog(0, tr("SendSingleFileToEmail(%1,%2,%3)").arg(subject, Body, files[0]));
        MailSender::SendSingleFileToEmail(subject, Body, files[0], done);
    } else {
        RVTLogger::WriteToLog(
            0, tr("SendDoubleFileToEmail(%1,%2,%3,%4)").arg(subject, Body, files[0], files[1]));
        MailSender::SendDoubleFileToEmail(subject, Body, files[0], files[1], done);
    }
}
