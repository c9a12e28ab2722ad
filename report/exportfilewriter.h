#pragma once

#include <QCoreApplication>
#include <QString>

class QImage;

// Saving exported files: every file is written to a temporary file in the
// chosen folder and renamed over the chosen name only when it is complete,
// so a failed write never leaves a half-written file under that name.
class ExportFileWriter
{
    Q_DECLARE_TR_FUNCTIONS(ReportTabsFrame)
public:
    struct Result {
        bool ok = true;
        QString error; // the system's reason when not ok
    };

    static Result saveText(const QString &fileName, const QString &text);
    static Result saveImage(const QString &fileName, const QImage &image);

    // The file belongs to the process's real user (a no-op unless the
    // process runs with another effective user).
    static void handToRealUser(const QString &fileName);

    // The message shown when a file could not be written.
    static QString failureMessage(const QString &fileName, const Result &result);

    // The name to write for a chosen name: ".<ext>" appended unless the name
    // already ends with it (any case).
    static QString withExtension(const QString &chosen, const QString &ext);
    // The Geo tab: names ending with ".png" or ".kml" stay, others get ".png".
    static QString withGeoExtension(const QString &chosen);
    static bool isKmlName(const QString &fileName);
    // The proposed file name for a tab's export: its name and the traced
    // target ("Charts-www.example.com"), with what a file name cannot hold
    // (a slash, a colon, control characters) as "_".
    static QString proposedStem(const QString &tabName, const QString &target);
    // True when the extension rule turned the chosen name into the name of a
    // file that exists already: the dialog only asked about the chosen name.
    static bool overwritesUnasked(const QString &chosen, const QString &final);

    // Before the first export dialog of the process its current folder
    // becomes the Desktop folder of the user's home (the home itself when
    // there is none); returns true when this call was that first one.
    static bool enterFirstExportFolder();
    // Every chosen file makes its folder the one the next dialog opens in.
    static void enterFolderOf(const QString &fileName);
};
