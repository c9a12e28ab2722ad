/*
 * Writes late ASN, network and host-name answers into the report tree's model, matching rows by
 * the text in their address column. Each fill walks the top-level rows and their direct children
 * and sends writes through a ChangeBatch. The batch keeps the model's signals blocked while cells
 * are set. When it goes out of scope, it emits one dataChanged per parent, covering the lowest to
 * the highest row touched across all report columns.
 */
#include "reportcellfill.h"

#include "reporttreevocabulary.h"

#include <QAbstractItemModel>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <map>
#include <utility>

namespace
{

// The writes of one batch reach the views as one change per parent row:
// each latency chart measures every row again whenever it hears of a change,
// so a change per cell of a 30-hop burst would measure the report 60 times.
class ChangeBatch
{
public:
    explicit ChangeBatch(QAbstractItemModel *model) : model(model), blocker(model) {}
    ~ChangeBatch()
    {
        // Unblocked first, so the dataChanged signals below are not swallowed by the same blocker.
        blocker.unblock();
        for (const auto &[parentRow, rows] : changed) {
            // A child row's parent is rebuilt from column 0 of its parent row, the same kind of
            // index that forEachRow passes as the parent.
            const QModelIndex parent = parentRow < 0 ? QModelIndex() : model->index(parentRow, 0);
            emit model->dataChanged(model->index(rows.first, 0, parent),
                                    model->index(rows.second, ReportColumnCount - 1, parent));
        }
    }
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

    void setData(int row, const QModelIndex &parent, int column, const QVariant &value)
    {
        model->setData(model->index(row, column, parent), value, Qt::EditRole);
        const int parentRow = parent.isValid() ? parent.row() : -1;
        // For example, writes to rows 2, 7 and 4 under one parent leave the range 2..7, so rows 3
        // to 6 are reported as changed too.
        auto [it, fresh] = changed.try_emplace(parentRow, row, row);
        if (!fresh) {
            it->second.first = std::min(it->second.first, row);
            it->second.second = std::max(it->second.second, row);
        }
    }

private:
    QAbstractItemModel *model;
    QSignalBlocker blocker;
    std::map<int, std::pair<int, int>> changed; // parent row (-1: top level) -> first and last row
};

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
    // For example, "Null" becomes empty, while "NULLS" and " null " stay as written.
    return network.toUpper() == QLatin1String("NULL") ? QString() : network;
}

QString countedNetwork(const AsnAnswer &answer)
{
    // An answer with no network and ASN 0 counts as "AS0".
    return answer.network.isEmpty() ? QStringLiteral("AS%1").arg(answer.asn) : answer.network;
}

QSet<QString> fillAsnNetwork(QTreeWidget *tree, const QHash<QString, AsnAnswer> &answers)
{
    QSet<QString> onTopLevel;
    // Returning before the batch exists means an empty answer set neither blocks nor signals the
    // model.
    if (answers.isEmpty())
        return onTopLevel;
    QAbstractItemModel *model = tree->model();
    ChangeBatch batch(model);
    forEachRow(tree, [&](int row, const QModelIndex &parent, bool topLevel) {
        const QString ip = model->index(row, AddressColumn, parent).data().toString();
        const auto answer = answers.constFind(ip);
        if (answer == answers.constEnd())
            return;
        if (topLevel)
            onTopLevel.insert(ip);
        if (answer->asn != 0)
            batch.setData(row, parent, AsnColumn, QString::number(answer->asn));
        // The network cell is written even when the answer's network is empty, replacing what the
        // row showed.
        batch.setData(row, parent, NetworkColumn, answer->network);
    });
    return onTopLevel;
}

void fillHostNames(QTreeWidget *tree, const QHash<QString, QString> &names)
{
    if (names.isEmpty())
        return;
    QAbstractItemModel *model = tree->model();
    ChangeBatch batch(model);
    forEachRow(tree, [&](int row, const QModelIndex &parent, bool) {
        const auto name = names.constFind(model->index(row, AddressColumn, parent).data().toString());
        if (name != names.constEnd())
            batch.setData(row, parent, HostnameColumn, *name);
    });
}

} // namespace ReportCellFill
