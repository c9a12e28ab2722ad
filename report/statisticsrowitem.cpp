#include "statisticsrowitem.h"

#include <QLocale>
#include <QTimeZone>
#include <QTreeWidget>

namespace
{

const int InstantRole = Qt::UserRole + 1;

quint64 nextStamp()
{
    static quint64 counter = 0; // GUI thread only
    return ++counter;
}

bool isNumericColumn(int column)
{
    return column == 3 || column == 4 || column == 7; // Distance, Avg Latency, Filters
}

} // namespace

StatisticsRowItem::StatisticsRowItem() : QTreeWidgetItem(UserType), stamp(nextStamp()) {}

void StatisticsRowItem::setTime(int column, const QString &text)
{
    QDateTime instant = parseTime(text);
    if (!instant.isValid())
        instant = QDateTime::currentDateTime();
    // The key first: the text change is what makes a sorted tree re-sort.
    setData(column, InstantRole, instant.toMSecsSinceEpoch());
    setText(column, text);
}

void StatisticsRowItem::restamp()
{
    stamp = nextStamp();
}

QDateTime StatisticsRowItem::parseTime(const QString &text)
{
    QString body = text.trimmed();
    const bool utc = body.endsWith(QLatin1String(" UTC"));
    if (utc)
        body.chop(4);
    // The engine names months in English whatever the user's locale.
    QDateTime instant = QLocale::c().toDateTime(body, QStringLiteral("dd-MMM-yy HH:mm:ss"));
    if (!instant.isValid())
        return instant;
    // Two-digit years read as 19xx; the engine writes years of this century.
    if (instant.date().year() < 2000)
        instant = instant.addYears(100);
    if (utc)
        instant = QDateTime(instant.date(), instant.time(), QTimeZone::utc());
    return instant;
}

bool StatisticsRowItem::operator<(const QTreeWidgetItem &other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : TraceEndedColumn;
    const auto *row = dynamic_cast<const StatisticsRowItem *>(&other);
    if (!row)
        return QTreeWidgetItem::operator<(other);
    return lessThan(*row, column);
}

bool StatisticsRowItem::lessThan(const StatisticsRowItem &other, int column) const
{
    if (column == TraceBeganColumn || column == TraceEndedColumn) {
        const qint64 mine = data(column, InstantRole).toLongLong();
        const qint64 theirs = other.data(column, InstantRole).toLongLong();
        if (mine != theirs)
            return mine < theirs;
    } else if (isNumericColumn(column)) {
        // An empty cell (no target latency) sorts below every number.
        const QString a = text(column), b = other.text(column);
        if (a.isEmpty() != b.isEmpty())
            return a.isEmpty();
        const double x = a.toDouble(), y = b.toDouble();
        if (x != y)
            return x < y;
    } else {
        const int order = text(column).compare(other.text(column));
        if (order != 0)
            return order < 0;
    }
    return stamp < other.stamp;
}
