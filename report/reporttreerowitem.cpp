/*
 * Turns one report model entry into a tree row, keeping everything as cell text or item data. Each
 * constructor tags the row in column 0 with its row type and model generation. Then exactly one
 * Setup method fills the cells for that kind of row: a silent run, a hop, or a replying address.
 * setRowColors paints all columns, and operator< orders rows by hop number, or by generation when
 * the hop cell is empty.
 */
#include "reporttreerowitem.h"

ReportTreeRowItem::ReportTreeRowItem(QTreeWidget *parent, QTreeReportRowType rowType, int generation,
                                     int itemType)
    : QTreeWidgetItem(parent, itemType)
{
    setRowType(rowType, generation);
}

ReportTreeRowItem::ReportTreeRowItem(QTreeWidgetItem *parent, QTreeReportRowType rowType, int generation,
                                     int itemType)
    : QTreeWidgetItem(parent, itemType)
{
    setRowType(rowType, generation);
}

void ReportTreeRowItem::setRowType(QTreeReportRowType rowType, int generation)
{
    setData(HopColumn, GenerationRole, generation);
    setData(HopColumn, RowTypeRole, int(rowType));
}

QString ReportTreeRowItem::asnText(int asn)
{
    // ASN 0 leaves the cell empty; 15169 gives "15169".
    return asn != 0 ? QString("%1").arg(asn) : QString();
}

QString ReportTreeRowItem::networkText(const QString &network)
{
    // Registries answer "NULL" (in any case) for a network without a name.
    return network.trimmed().toUpper() == QLatin1String("NULL") ? QString() : network;
}

QString ReportTreeRowItem::twoDecimals(double value)
{
    // Fixed notation with two decimals, so 3.14159 gives "3.14" and 0 gives "0.00".
    return QString("%1").arg(value, 0, 'f', 2);
}

void ReportTreeRowItem::setRowColors(const QColor &background, const QColor &text)
{
    // Runs over every column up to ReportColumnCount, the filler column included, so the colour
    // spans the full row width.
    for (int column = 0; column < ReportColumnCount; ++column) {
        setBackground(column, QBrush(background));
        setForeground(column, QBrush(text));
    }
}

void ReportTreeRowItem::setLookupCells(const QString &host, bool special, int asn, const QString &network)
{
    setText(HostnameColumn, host);
    setText(AsnColumn, asnText(asn));
    setText(NetworkColumn, networkText(network));
    // The special-address flag is kept as data on the network cell, not in any visible text.
    setData(NetworkColumn, SpecialAddressRole, special);
}

void ReportTreeRowItem::SetupNoReplyHop(int firstTtl, int lastTtl, const QColor &background,
                                        const QColor &text)
{
    // Only the first TTL of the run is shown. The last one goes into LastTtlRole, so a run of TTLs
    // 5 to 8 shows "5" and stores 8.
    setText(HopColumn, QString("%1").arg(firstTtl));
    setData(HopColumn, LastTtlRole, lastTtl);
    setRowColors(background, text);
}

void ReportTreeRowItem::SetupHop(int hop, const QString &address, const QString &host, bool special, int asn,
                                 const QString &network, double loss, double min, double avg, double max,
                                 double stddev, int anomaly, const QColor &background, const QColor &text)
{
    setText(HopColumn, QString("%1").arg(hop));
    // The address is stored twice: as data in column 0 and as text in the address column.
    setData(HopColumn, HopAddressRole, address);
    setText(AddressColumn, address);
    setLookupCells(host, special, asn, network);
    setText(LossColumn, twoDecimals(loss));
    setText(MinLatencyColumn, twoDecimals(min));
    // The bar column keeps the unrounded min and max as numbers, while the text cells show the
    // two-decimal forms.
    setData(LatencyBarColumn, MinLatencyRole, min);
    setData(LatencyBarColumn, MaxLatencyRole, max);
    setText(AvgLatencyColumn, twoDecimals(avg));
    setText(MaxLatencyColumn, twoDecimals(max));
    setText(StdDevColumn, twoDecimals(stddev));
    // With anomaly 0 the row keeps the tree's default colours.
    if (anomaly != 0)
        setRowColors(background, text);
}

void ReportTreeRowItem::SetupIP(const QString &address, const QString &host, bool special, int asn,
                                const QString &network, int anomaly, const QColor &background,
                                const QColor &text)
{
    setText(AddressColumn, address);
    // Address rows set no hop text, so their hop cell stays empty and operator< orders them by
    // generation.
    setData(HopColumn, AnomalyRole, anomaly);
    if (anomaly != 0)
        setRowColors(background, text);
    setLookupCells(host, special, asn, network);
}

bool ReportTreeRowItem::operator<(const QTreeWidgetItem &other) const
{
    // Compares hop numbers as integers, so hop 9 sorts before hop 10, where a text comparison
    // would put "10" first.
    if (!text(HopColumn).isEmpty())
        return text(HopColumn).toInt() < other.text(HopColumn).toInt();
    return data(HopColumn, GenerationRole).toInt() < other.data(HopColumn, GenerationRole).toInt();
}
