/*
 * Keeps the report header's column order, visibility and widths in QSettings under "reportcols/",
 * starting from a table of defaults per stored column. capture() reads a header into a layout,
 * save() writes it, load() reads it back, and apply() puts a layout onto a header together with
 * its column toggle actions. apply() then puts the filler column back at its own place and width.
 * A stored layout with any other version string is dropped in favour of the natural layout.
 */
#include "reportcolumnlayout.h"

#include <QAction>
#include <QHeaderView>
#include <QSettings>
#include <QtGlobal>

namespace
{

const char *const VersionKey = "reportcols/version";
const char *const LayoutVersion = "2.1";

struct ColumnDefaults {
    const char *actionText;
    int width;
    bool visible;
};

// QT_TRANSLATE_NOOP keeps the texts in the frame's translation context.
const ColumnDefaults defaults[ReportColumnLayout::StoredColumns] = {
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Hop"), 60, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "IP Address"), 120, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Hostname"), 153, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "ASN"), 60, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Network Name"), 90, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "% Loss"), 64, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Min Latency"), 70, false},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Latency Graph"), 60, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Avg Latency"), 70, true},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Max Latency"), 70, false},
    {QT_TRANSLATE_NOOP("ReportTabsFrame", "Standard Deviation"), 50, true},
};

// For example, column 3 with "wid" gives "reportcols/3/wid".
QString columnKey(int column, const char *name)
{
    return QStringLiteral("reportcols/%1/%2").arg(column).arg(QLatin1String(name));
}

} // namespace

int ReportColumnLayout::defaultWidth(int column)
{
    if (column == FillerColumn)
        return FillerWidth;
    // Columns outside the stored range that are not the filler get width 0.
    return column >= 0 && column < StoredColumns ? defaults[column].width : 0;
}

bool ReportColumnLayout::defaultVisible(int column)
{
    return column >= 0 && column < StoredColumns ? defaults[column].visible : true;
}

const char *ReportColumnLayout::actionText(int column)
{
    return column >= 0 && column < StoredColumns ? defaults[column].actionText : "";
}

// Every column is shown, in its own position and at its default width, including those that are
// hidden by default.
ReportColumnLayout ReportColumnLayout::natural()
{
    ReportColumnLayout layout;
    for (int n = 0; n < StoredColumns; ++n)
        layout.columns[n] = {n, true, defaultWidth(n)};
    return layout;
}

ReportColumnLayout ReportColumnLayout::load()
{
    // A missing version reads as "2.0", so settings without one also give the natural layout.
    const QSettings settings;
    // Compared exactly: "2.1 " or "2.0" is a layout of another version.
    if (settings.value(QLatin1String(VersionKey), QStringLiteral("2.0")).toString() !=
        QLatin1String(LayoutVersion))
        return natural();

    ReportColumnLayout layout;
    for (int n = 0; n < StoredColumns; ++n) {
        Column &column = layout.columns[n];
        // A missing position leaves the column at its own index; a missing visibility falls back
        // to the column's default.
        column.pos = settings.value(columnKey(n, "pos"), n).toInt();
        column.visible = settings.value(columnKey(n, "vis"), defaultVisible(n) ? 1 : 0).toInt() != 0;
        column.width = defaultWidth(n);
        // A hidden column stores width 0, so its width is never read back:
        // shown again, it opens at its default width.
        if (column.visible) {
            const int stored = settings.value(columnKey(n, "wid"), column.width).toInt();
            // For example, a stored width of 0, a negative width or one above MaxWidth keeps the
            // default width.
            if (stored > 0 && stored <= MaxWidth)
                column.width = stored;
        }
    }
    return layout;
}

void ReportColumnLayout::save() const
{
    QSettings settings;
    settings.setValue(QLatin1String(VersionKey), QString::fromLatin1(LayoutVersion));
    for (int n = 0; n < StoredColumns; ++n) {
        settings.setValue(columnKey(n, "pos"), columns[n].pos);
        settings.setValue(columnKey(n, "vis"), columns[n].visible ? 1 : 0);
        settings.setValue(columnKey(n, "wid"), columns[n].visible ? columns[n].width : 0);
    }
}

ReportColumnLayout ReportColumnLayout::capture(const QHeaderView *header)
{
    ReportColumnLayout layout;
    for (int n = 0; n < StoredColumns; ++n) {
        const bool hidden = header->isSectionHidden(n);
        // Hidden columns are captured with width 0, which matches what save() writes for them.
        layout.columns[n] = {header->visualIndex(n), !hidden, hidden ? 0 : header->sectionSize(n)};
    }
    return layout;
}

void ReportColumnLayout::apply(QHeaderView *header, const QList<QAction *> &actions) const
{
    for (int n = 0; n < StoredColumns; ++n) {
        const Column &column = columns[n];
        header->resizeSection(n, column.width);
        // Positions outside the stored columns' range would push the filler
        // away from the end; such a position leaves the column where it is.
        if (column.pos >= 0 && column.pos < StoredColumns)
            header->moveSection(header->visualIndex(n), column.pos);
        // Where a column has an action, only the action's check state is set here and the section
        // is not hidden or shown directly; without an action, the header section is hidden or
        // shown.
        if (n < actions.size() && actions[n])
            actions[n]->setChecked(column.visible);
        else
            header->setSectionHidden(n, !column.visible);
    }
    // Only a header with a section at FillerColumn has the filler resized and moved back to that
    // visual position, after the stored columns have moved.
    if (header->count() > FillerColumn) {
        header->resizeSection(FillerColumn, FillerWidth);
        header->moveSection(header->visualIndex(FillerColumn), FillerColumn);
    }
}
