#include "reportcellfill.h"

#include "reporttreevocabulary.h"

#include <QAbstractItemModel>
#include <QTreeWidget>

namespace
{

// Visits every top-level row and its direct children with their address.
template <typename Visit> void forEachRow(QTreeWidget *tree, Visit visit)
{
    QAbstractItemModel *model = tree->model();
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        const QModelIndex top = model->index(r, 0);
        visit(r, QModelIndex(), true);
        const int children = model->rowCount(top);
        for (int c = 0; c < children; ++c)
            visit(c, top, false);
    }
}

} // namespace

namespace ReportCellFill
{

QString networkCellText(const QString &network)
{
    return network.toUpper() == QLatin1String("NULL") ? QString() : network;
}

QString countedNetwork(const AsnAnswer &answer)
{
    return answer.network.isEmpty() ? QStringLiteral("AS%1").arg(answer.asn) : answer.network;
}

QSet<QString> fillAsnNetwork(QTreeWidget *tree, const QHash<QString, AsnAnswer> &answers)
{
    QSet<QString> onTopLevel;
    if (answers.isEmpty())
        return onTopLevel;
    QAbstractItemModel *model = tree->model();
    forEachRow(tree, [&](int row, const QModelIndex &parent, bool topLevel) {
        const QString ip = model->index(row, AddressColumn, parent).data().toString();
        const auto answer = answers.constFind(ip);
        if (answer == answers.constEnd())
            return;
        if (topLevel)
            onTopLevel.insert(ip);
        if (answer->asn != 0)
            model->setData(model->index(row, AsnColumn, parent), QString::number(answer->asn), Qt::EditRole);
        model->setData(model->index(row, NetworkColumn, parent), answer->network, Qt::EditRole);
    });
    return onTopLevel;
}

void fillHostNames(QTreeWidget *tree, const QHash<QString, QString> &names)
{
    if (names.isEmpty())
        return;
    QAbstractItemModel *model = tree->model();
    forEachRow(tree, [&](int row, const QModelIndex &parent, bool) {
        const auto name = names.constFind(model->index(row, AddressColumn, parent).data().toString());
        if (name != names.constEnd())
            model->setData(model->index(row, HostnameColumn, parent), *name, Qt::EditRole);
    });
}

} // namespace ReportCellFill
