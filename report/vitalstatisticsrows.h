#pragma once

#include <QObject>

#include <deque>

class QLabel;
class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;
class StatisticsRowItem;

// The "Vital Statistics" tree gains a row with every trace of a Run, and a
// continuous Run may go on for days. A tree with Qt's sorting on re-sorts all
// its rows after every insertion, so this one sorts itself: the header shows
// and changes the order as usual, and each new row is placed by a binary
// search. Only the newest rows are kept; once older ones are dropped, a note
// under the tree says so (the Run's row in "Session Statistics" still counts
// every trace).
class VitalStatisticsRows : public QObject
{
    Q_OBJECT

public:
    // About 14 MB of rows: 5 hours and a half of traces every 2 seconds,
    // four days of 40 s traces.
    enum { DefaultLimit = 10000 };

    explicit VitalStatisticsRows(QTreeWidget *tree, int limit = DefaultLimit);

    // Places the row (the tree takes it) and drops the oldest row beyond the
    // limit.
    void add(StatisticsRowItem *row);

    QTreeWidget *tree() const { return rows; }
    int limit() const { return maxRows; }
    void setLimit(int limit) { maxRows = qMax(1, limit); } // takes effect with the next row
    int dropped() const { return droppedRows; }            // since the tree was last cleared
    QLabel *note() const { return droppedNote; }
    // The row added last; null while the tree is empty.
    QTreeWidgetItem *newest() const { return byAge.empty() ? nullptr : byAge.back(); }

    // The sentence of the note, and of the log line when dropping begins.
    static QString noteText(int limit);
    static QString droppingBeganText(int limit);

signals:
    void droppingBegan(const QString &text);

private:
    int insertionIndex(const StatisticsRowItem *row) const;
    void dropOldest();
    void forgetRemoved(const QModelIndex &parent, int first, int last);
    void forgetDropped();

    QTreeWidget *rows;
    std::deque<QTreeWidgetItem *> byAge; // the tree's rows, oldest first
    bool dropping = false;
    QLabel *droppedNote;
    int maxRows;
    int droppedRows = 0;
};
