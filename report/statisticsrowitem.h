#pragma once

#include <QDateTime>
#include <QTreeWidgetItem>

// A row of the two statistics trees. The trees sort by "Trace Ended", and
// the time texts ("12-Dec-26 16:50:13", " UTC" appended in UTC mode) do not
// sort as text across a month or a year, so each time cell keeps the instant
// it names. Rows of equal seconds keep the order in which they were last
// stamped, so a trace that ended in the same second as the one before still
// sorts as the newer one.
class StatisticsRowItem : public QTreeWidgetItem
{
public:
    enum { TraceBeganColumn = 5, TraceEndedColumn = 6 };

    StatisticsRowItem();

    // Sets a time cell: its text, and the instant the text names. A text
    // that names no readable time (another locale's month names) stands for
    // now: rows are written as their traces end.
    void setTime(int column, const QString &text);
    // Marks the row as the newest of rows ending in the same second.
    void restamp();

    bool operator<(const QTreeWidgetItem &other) const override;
    // The same order by a given column, for a row not yet in a tree.
    bool lessThan(const StatisticsRowItem &other, int column) const;

    // The instant a time text names; invalid when it names none.
    static QDateTime parseTime(const QString &text);

private:
    quint64 stamp;
};
