// The report tree's columns: the stored layout and its version rules, the
// column actions, the header and cell menus and copying a cell.
#include "columnfitter.h"
#include "modalpoll.h"
#include "reportcolumnlayout.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "testsettings.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QtTest>

namespace
{

const int defaultWidths[ReportColumnLayout::StoredColumns] = {60, 120, 153, 60, 90, 64, 70, 60, 70, 70, 50};

// Runs `open` (which shows a modal menu), then reads the menu that opened and
// triggers the entry named `choose` (none: just closes it). Returns the
// entries' texts, separators as "-", or nothing when no menu opened.
QStringList runMenu(const std::function<void()> &open, const QString &choose = QString())
{
    QStringList texts;
    ModalPoll<QMenu> poll([&](QMenu *menu) {
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!choose.isEmpty() && action->text() == choose)
                chosen = action;
        }
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    // The menu runs its own loop; a call that opens none returns at once.
    open();
    return texts;
}

} // namespace

class TestReportColumns : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSettings> settings;
    std::unique_ptr<QWidget> top;
    ReportTabsFrame *frame = nullptr;

    QHeaderView *header() const { return frame->ui->TraceReportTree->header(); }

    void newFrame()
    {
        top = std::make_unique<QWidget>();
        top->resize(1100, 600);
        frame = new ReportTabsFrame(top.get());
        frame->resize(1100, 600);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
    }

    void verifyNatural(const QList<int> &hidden)
    {
        for (int n = 0; n < ReportColumnLayout::StoredColumns; ++n) {
            QCOMPARE(header()->visualIndex(n), n);
            QCOMPARE(header()->isSectionHidden(n), hidden.contains(n));
            QCOMPARE(frame->columnActions[n]->isChecked(), !hidden.contains(n));
            if (hidden.contains(n))
                continue;
            // The default width, or wider where the header's text needs it,
            // and the addresses' column as wide as an address's cell.
            const QString title = frame->ui->TraceReportTree->headerItem()->text(n);
            const int least =
                n == AddressColumn ? std::max(defaultWidths[n], addressCellWidth()) : defaultWidths[n];
            QVERIFY(header()->sectionSize(n) >= least);
            QVERIFY2(header()->sectionSize(n) >= header()->fontMetrics().horizontalAdvance(title),
                     qPrintable(title));
            if (header()->fontMetrics().horizontalAdvance(title) + 24 <= least)
                QCOMPARE(header()->sectionSize(n), least);
        }
        QCOMPARE(header()->visualIndex(FillerColumn), FillerColumn);
    }

    // Resizes the frame and waits until its tree has taken the new width.
    void resizeFrame(int width)
    {
        const QWidget *viewport = frame->ui->TraceReportTree->viewport();
        const int chrome = frame->width() - viewport->width();
        top->resize(width, 600);
        frame->resize(width, 600);
        QTRY_COMPARE(viewport->width(), width - chrome);
    }

    // The width the tree asks for a cell holding the widest address.
    int addressCellWidth() const
    {
        QTreeWidget *tree = frame->ui->TraceReportTree;
        auto *probe = new QTreeWidgetItem(tree, QStringList{"1", "255.255.255.255"});
        const int width = tree->sizeHintForIndex(tree->indexFromItem(probe, AddressColumn)).width();
        delete probe;
        return width;
    }

    // Every shown titled column at least as wide as its title needs and
    // wholly inside the tree's width.
    void verifyHeadersInside()
    {
        const ColumnFitter *fitter = ColumnFitter::of(frame->ui->TraceReportTree);
        const int width = frame->ui->TraceReportTree->viewport()->width();
        for (int n = 0; n < FillerColumn; ++n) {
            if (header()->isSectionHidden(n))
                continue;
            QVERIFY(header()->sectionSize(n) >= fitter->headerWidth(n));
            QVERIFY2(header()->sectionViewportPosition(n) + header()->sectionSize(n) <= width,
                     qPrintable(frame->ui->TraceReportTree->headerItem()->text(n)));
        }
    }

    // Drags the right edge of `column`'s header by `dx` pixels, as a user does.
    void dragSectionEdge(int column, int dx)
    {
        QWidget *target = header()->viewport();
        const int y = header()->height() / 2;
        const QPoint edge(header()->sectionViewportPosition(column) + header()->sectionSize(column) - 1, y);
        const auto send = [target](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, target->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &e);
        };
        send(QEvent::MouseMove, edge, Qt::NoButton);
        send(QEvent::MouseButtonPress, edge, Qt::LeftButton);
        send(QEvent::MouseMove, edge + QPoint(dx, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, edge + QPoint(dx, 0), Qt::NoButton);
    }

private slots:
    void init()
    {
        settings = std::make_unique<TestSettings>();
        newFrame();
    }

    void cleanup()
    {
        top.reset();
        frame = nullptr;
        settings.reset();
    }

    void actionsOfTheColumns()
    {
        const QStringList texts = {"Hop",          "IP Address",  "Hostname",          "ASN",
                                   "Network Name", "% Loss",      "Min Latency",       "Latency Graph",
                                   "Avg Latency",  "Max Latency", "Standard Deviation"};
        for (int n = 0; n < ReportColumnLayout::StoredColumns; ++n) {
            QCOMPARE(frame->columnActions[n]->text(), texts[n]);
            QVERIFY(frame->columnActions[n]->isCheckable());
            QVERIFY(frame->columnActions[n]->isChecked());
        }
        QCOMPARE(frame->showAllAction->text(), QStringLiteral("Show All"));
        QVERIFY(!frame->showAllAction->isCheckable());

        frame->columnActions[AsnColumn]->setChecked(false);
        QVERIFY(header()->isSectionHidden(AsnColumn));
        frame->columnActions[HopColumn]->setChecked(false);
        frame->showAllAction->trigger();
        for (int n = 0; n < ReportColumnLayout::StoredColumns; ++n)
            QVERIFY(!header()->isSectionHidden(n));
    }

    void freshStoreShowsEveryColumn()
    {
        frame->LoadColumnsSettings();
        verifyNatural({});
    }

    void versions_data()
    {
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<QList<int>>("hidden");
        QTest::newRow("missing") << QVariant() << QList<int>{};
        QTest::newRow("2.0") << QVariant(QStringLiteral("2.0")) << QList<int>{};
        QTest::newRow("2.1 with a blank") << QVariant(QStringLiteral("2.1 ")) << QList<int>{};
        QTest::newRow("2.1 without columns") << QVariant(QStringLiteral("2.1")) << QList<int>{6, 9};
    }

    void versions()
    {
        QFETCH(QVariant, version);
        QFETCH(QList<int>, hidden);
        {
            QSettings store;
            if (version.isValid())
                store.setValue("reportcols/version", version);
            // Keys of another version are never read.
            if (version != QVariant(QStringLiteral("2.1"))) {
                store.setValue("reportcols/3/vis", 0);
                store.setValue("reportcols/1/pos", 7);
            }
        }
        frame->LoadColumnsSettings();
        verifyNatural(hidden);
    }

    void layoutSurvivesSaveAndLoad()
    {
        frame->LoadColumnsSettings();
        frame->columnActions[MinLatencyColumn]->setChecked(false);
        header()->moveSection(header()->visualIndex(HostnameColumn), 5);
        header()->resizeSection(AsnColumn, 99);
        frame->SaveColumnsSettings();
        {
            const QSettings store;
            QCOMPARE(store.value("reportcols/version").toString(), QStringLiteral("2.1"));
            QCOMPARE(store.value("reportcols/6/vis").toInt(), 0);
            QCOMPARE(store.value("reportcols/6/wid").toInt(), 0);
            QCOMPARE(store.value("reportcols/2/pos").toInt(), 5);
            QVERIFY(!store.contains("reportcols/11/pos"));
        }
        QList<int> order;
        for (int n = 0; n <= FillerColumn; ++n)
            order.append(header()->visualIndex(n));

        newFrame();
        frame->LoadColumnsSettings();
        for (int n = 0; n <= FillerColumn; ++n)
            QCOMPARE(header()->visualIndex(n), order[n]);
        QCOMPARE(header()->sectionSize(AsnColumn), 99);
        QVERIFY(header()->isSectionHidden(MinLatencyColumn));
        QVERIFY(!frame->columnActions[MinLatencyColumn]->isChecked());

        // Shown again, the hidden column opens at its default width.
        frame->columnActions[MinLatencyColumn]->setChecked(true);
        QCOMPARE(header()->sectionSize(MinLatencyColumn), 70);
    }

    void damagedWidths_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("negative") << QVariant(-40);
        QTest::newRow("not a number") << QVariant(QStringLiteral("wide"));
        QTest::newRow("absurd") << QVariant(5000000);
    }

    void damagedWidths()
    {
        QFETCH(QVariant, stored);
        {
            QSettings store;
            store.setValue("reportcols/version", "2.1");
            store.setValue("reportcols/2/wid", stored);
        }
        frame->LoadColumnsSettings();
        QVERIFY(!header()->isSectionHidden(HostnameColumn));
        QCOMPARE(header()->sectionSize(HostnameColumn), 153);
    }

    void fillerStaysLast()
    {
        header()->moveSection(header()->visualIndex(FillerColumn), 0);
        {
            QSettings store;
            store.setValue("reportcols/version", "2.1");
            store.setValue("reportcols/4/pos", 42); // outside the columns: left where it is
            store.setValue("reportcols/0/vis", 0);  // column 0 only hides through the store
        }
        frame->LoadColumnsSettings();
        QCOMPARE(header()->visualIndex(FillerColumn), FillerColumn);
        QCOMPARE(header()->logicalIndex(FillerColumn), int(FillerColumn));
        QVERIFY(header()->isSectionHidden(HopColumn));
        frame->ShowAllColumns();
        QVERIFY(!header()->isSectionHidden(HopColumn));
    }

    // Columns grow toward their longest names only as far as the tree has
    // room beside every other header, give the room back when the tree
    // narrows and take it again when it widens; the others are as wide as
    // their titles and cells need; a width the user dragged stays (raised
    // only to its title).
    void columnsFitTheRoom()
    {
        frame->LoadColumnsSettings();
        QTreeWidget *tree = frame->ui->TraceReportTree;
        for (int hop = 1; hop <= 3; ++hop)
            new QTreeWidgetItem(
                tree, QStringList{QString::number(hop), QString("62.115.42.%1").arg(hop),
                                  QString("ae-%1-3502.edge%1.frankfurt1.backbone.example.net").arg(hop),
                                  "1299", "TELIANET-BACKBONE Telia Company AB, Stockholm"});
        ColumnFitter *fitter = ColumnFitter::of(tree);
        QVERIFY(fitter);
        resizeFrame(1500);
        fitter->fitContents();
        verifyHeadersInside();
        const int grown = header()->sectionSize(HostnameColumn);
        QVERIFY(grown > defaultWidths[HostnameColumn]);

        resizeFrame(700);
        QTRY_COMPARE(header()->sectionSize(HostnameColumn), defaultWidths[HostnameColumn]);
        // Too narrow for every column: names are cut to their default widths,
        // every other column is as wide as its title and its cells need,
        // narrower than its default width where they need less.
        for (int n = 0; n < FillerColumn; ++n) {
            if (header()->isSectionHidden(n))
                continue;
            const bool names = n == HostnameColumn || n == NetworkColumn;
            const int cells = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(n);
            QCOMPARE(header()->sectionSize(n),
                     std::max(fitter->headerWidth(n), names ? defaultWidths[n] : cells));
        }
        QVERIFY(header()->sectionSize(HopColumn) < defaultWidths[HopColumn]);
        resizeFrame(1500);
        QTRY_COMPARE(header()->sectionSize(HostnameColumn), grown);
        verifyHeadersInside();

        dragSectionEdge(HostnameColumn, 150);
        QCOMPARE(header()->sectionSize(HostnameColumn), grown + 150);
        dragSectionEdge(AsnColumn, -header()->sectionSize(AsnColumn));
        resizeFrame(1200);
        resizeFrame(1500);
        fitter->fitContents();
        QCOMPARE(header()->sectionSize(HostnameColumn), grown + 150);
        QCOMPARE(header()->sectionSize(AsnColumn), fitter->headerWidth(AsnColumn));
    }

    // Measured again, columns narrow as well as widen to what their cells
    // need: a report rebuilt with short names and a new Run's first trace
    // give the room back.
    void columnsNarrowToShorterCells()
    {
        frame->LoadColumnsSettings();
        resizeFrame(1500);
        QTreeWidget *tree = frame->ui->TraceReportTree;
        ColumnFitter *fitter = ColumnFitter::of(tree);
        new QTreeWidgetItem(
            tree, QStringList{"1", "62.115.42.1", "ae-1-3502.edge1.frankfurt1.backbone.example.net"});
        fitter->fitContents();
        QVERIFY(header()->sectionSize(HostnameColumn) > defaultWidths[HostnameColumn]);
        tree->clear();
        new QTreeWidgetItem(tree, QStringList{"1", "10.0.0.1", "gw"});
        fitter->fitContents();
        QVERIFY(header()->sectionSize(HostnameColumn) < defaultWidths[HostnameColumn]);
        QVERIFY(header()->sectionSize(HostnameColumn) >= fitter->headerWidth(HostnameColumn));

        // Vital Statistics measures only the row a trace adds, and a row
        // added to the cleared tree afresh.
        QTreeWidget *vital = frame->ui->SessionStatTreeWidget;
        ColumnFitter *statistics = ColumnFitter::of(vital);
        const auto addRow = [vital, statistics](const QString &source) {
            auto *row = new QTreeWidgetItem(vital, QStringList{source, "10.0.0.1:80", "TCP", "3"});
            statistics->fitRow(vital->indexOfTopLevelItem(row));
        };
        addRow("192.168.1.23:53 (wlp0s20f3: workstation.home.example.net)");
        const int wide = vital->columnWidth(0);
        addRow("10.0.0.2:53 (e0)");
        QCOMPARE(vital->columnWidth(0), wide);
        vital->clear();
        addRow("10.0.0.2:53 (e0)");
        QVERIFY(vital->columnWidth(0) < wide);
        QCOMPARE(vital->columnWidth(0), static_cast<QAbstractItemView *>(vital)->sizeHintForColumn(0));
    }

    // A stored width is what its column grows to with the room left after
    // every cell reads whole, and only with that.
    void storedWidthTakesTheRoomLeft()
    {
        {
            QSettings store;
            store.setValue("reportcols/version", "2.1");
            store.setValue("reportcols/2/wid", 300);
        }
        frame->LoadColumnsSettings();
        QTreeWidget *tree = frame->ui->TraceReportTree;
        ColumnFitter *fitter = ColumnFitter::of(tree);
        for (int hop = 1; hop <= 3; ++hop)
            new QTreeWidgetItem(tree, QStringList{QString::number(hop), QString("10.0.0.%1").arg(hop), "gw"});
        fitter->fitContents();
        resizeFrame(1500);
        QTRY_COMPARE(header()->sectionSize(HostnameColumn), 300);
        resizeFrame(700);
        QTRY_COMPARE(header()->sectionSize(HostnameColumn), fitter->headerWidth(HostnameColumn));
        resizeFrame(1500);
        QTRY_COMPARE(header()->sectionSize(HostnameColumn), 300);
    }

    // A report filled while its tab is not shown has its columns fitted
    // when the tab is shown again.
    void hiddenReportFittedWhenShown()
    {
        frame->LoadColumnsSettings();
        resizeFrame(1500);
        QTreeWidget *tree = frame->ui->TraceReportTree;
        ColumnFitter *fitter = ColumnFitter::of(tree);
        frame->ui->ReportTabs->setCurrentIndex(5);
        new QTreeWidgetItem(
            tree, QStringList{"1", "62.115.42.1", "ae-1-3502.edge1.frankfurt1.backbone.example.net"});
        fitter->fitContentsWhenShown();
        QCOMPARE(header()->sectionSize(HostnameColumn), defaultWidths[HostnameColumn]);
        frame->ui->ReportTabs->setCurrentIndex(0);
        QVERIFY(header()->sectionSize(HostnameColumn) > defaultWidths[HostnameColumn]);
        // Shown, it is fitted at once.
        new QTreeWidgetItem(
            tree, QStringList{"2", "62.115.42.2", "ae-2-3502.edge2.frankfurt1.backbone.example.net.longer"});
        const int before = header()->sectionSize(HostnameColumn);
        fitter->fitContentsWhenShown();
        QVERIFY(header()->sectionSize(HostnameColumn) > before);
    }

    void headerMenu()
    {
        const QStringList texts = runMenu([this] { frame->ReportHeaderContextMenuHandler(QPoint(5, 5)); },
                                          QStringLiteral("Network Name"));
        QCOMPARE(texts, (QStringList{"IP Address", "Hostname", "ASN", "Network Name", "% Loss", "Min Latency",
                                     "Latency Graph", "Avg Latency", "Max Latency", "Standard Deviation", "-",
                                     "Show All"}));
        QVERIFY(header()->isSectionHidden(NetworkColumn));
        QVERIFY(!frame->columnActions[NetworkColumn]->isChecked());
    }

    void copyHostName()
    {
        QTreeWidget *tree = frame->ui->TraceReportTree;
        auto *hop = new QTreeWidgetItem(tree, QStringList{"1", "10.0.0.1", "gw.example.net"});
        auto *child = new QTreeWidgetItem(hop, QStringList{"", "10.0.0.2", "alt-gw.example.net"});
        tree->expandAll();
        const QPoint at(header()->sectionViewportPosition(HostnameColumn) + 5,
                        tree->visualItemRect(child).center().y());

        const QStringList texts =
            runMenu([&] { frame->ReportTableContextMenuHandler(at); }, QStringLiteral("Copy Hostname"));
        QCOMPARE(texts, (QStringList{"Copy Hostname", "-", "Expand All", "Collapse All"}));
        QCOMPARE(frame->copiedCellText, QStringLiteral("alt-gw.example.net"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alt-gw.example.net"));

        // Below the last row and on the filler: no menu, the copied text stays.
        const QPoint below(at.x(), tree->visualItemRect(child).bottom() + 40);
        QVERIFY(runMenu([&] { frame->ReportTableContextMenuHandler(below); }).isEmpty());
        const QPoint filler(header()->sectionViewportPosition(FillerColumn) + 1, at.y());
        QVERIFY(runMenu([&] { frame->ReportTableContextMenuHandler(filler); }).isEmpty());
        QCOMPARE(frame->copiedCellText, QStringLiteral("alt-gw.example.net"));

        runMenu([&] { frame->ReportTableContextMenuHandler(at); }, QStringLiteral("Collapse All"));
        QVERIFY(!hop->isExpanded());
    }
};

QTEST_MAIN(TestReportColumns)
#include "tst_reportcolumns.moc"
