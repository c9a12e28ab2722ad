/*
 * Writes exported text and PNG images through QSaveFile: data goes to a temporary file that
 * commit() renames over the chosen name, and any failure becomes a Result carrying the device's
 * error text. The other helpers settle the name to write (extension rules, a proposed stem) and
 * the process's current folder. The first export moves that folder to the home's Desktop, and
 * every chosen file moves it to its own folder; the first-export flag is shared by the whole
 * process.
 */
#include "exportfilewriter.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <unistd.h>

namespace
{

// One for the whole process and all its windows.
bool firstExport = true;

// Callers build the Result before cancelWriting(), so the message is the one from the step that
// failed.
ExportFileWriter::Result failed(const QSaveFile &file)
{
    return {false, file.errorString()};
}

} // namespace

ExportFileWriter::Result ExportFileWriter::saveText(const QString &fileName, const QString &text)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return failed(file);
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure; cancelWriting() then discards the temporary file, so the
    // chosen name keeps its old content.
    if (file.write(bytes) != bytes.size()) {
        Result result = failed(file);
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return failed(file);
    return {};
}

ExportFileWriter::Result ExportFileWriter::saveImage(const QString &fileName, const QImage &image)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file);
    if (!image.save(&file, "png")) {
        // The encoder can fail without any device error; with no system reason to show, a
        // translated fallback text is used instead.
        Result result{false, file.error() != QFileDevice::NoError ? file.errorString()
                                                                  : tr("the picture could not be encoded")};
        file.cancelWriting();
        return result;
    }
    if (!file.commit())
        return failed(file);
    return {};
}

// Uses the real user and group IDs from getuid() and getgid(), so the file ends up owned by
// whoever started the process even when the effective user differs.
void ExportFileWriter::handToRealUser(const QString &fileName)
{
    // A failed chown changes nothing that the user could act on.
    [[maybe_unused]] const int ignored = chown(fileName.toUtf8().constData(), getuid(), getgid());
}

QString ExportFileWriter::failureMessage(const QString &fileName, const Result &result)
{
    return tr("The file \"%1\" could not be saved: %2.")
        .arg(QDir::toNativeSeparators(fileName), result.error);
}

QString ExportFileWriter::withExtension(const QString &chosen, const QString &ext)
{
    const QString suffix = "." + ext;
    return chosen.endsWith(suffix, Qt::CaseInsensitive) ? chosen : chosen + suffix;
}

QString ExportFileWriter::withGeoExtension(const QString &chosen)
{
    // For example, "map.KML" stays as it is, while "map.jpg" becomes "map.jpg.png".
    if (chosen.endsWith(".png", Qt::CaseInsensitive) || isKmlName(chosen))
        return chosen;
    return chosen + ".png";
}

bool ExportFileWriter::isKmlName(const QString &fileName)
{
    return fileName.endsWith(".kml", Qt::CaseInsensitive);
}

QString ExportFileWriter::proposedStem(const QString &tabName, const QString &target)
{
    // For example, tab "&Charts" with target " a:b/c " gives "Charts-a_b_c".
    QString stem = tabName;
    stem.remove(QLatin1Char('&')); // a mnemonic marker, not part of the name
    const QString trimmed = target.trimmed();
    if (!trimmed.isEmpty())
        stem += QLatin1Char('-') + trimmed;
    for (QChar &c : stem) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('\\') ||
            c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return stem;
}

bool ExportFileWriter::overwritesUnasked(const QString &chosen, const QString &final)
{
    return final != chosen && QFileInfo::exists(final);
}

bool ExportFileWriter::enterFirstExportFolder()
{
    if (!firstExport)
        return false;
    firstExport = false;
    const QString desktop = QDir::homePath() + "/Desktop";
    // With no Desktop folder to enter, the home folder becomes current; the call still reports
    // itself as the first.
    if (!QDir::setCurrent(desktop))
        QDir::setCurrent(QDir::homePath());
    return true;
}

void ExportFileWriter::enterFolderOf(const QString &fileName)
{
    QDir::setCurrent(QFileInfo(fileName).absolutePath());
}
