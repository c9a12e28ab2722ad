// What a user meets in a real main window, driven with the mouse and the
// keyboard: the target box taking a click, help without a browser, and the
// window's layout when maximised.
#include "aboutdialog.h"
#include "grabfolder.h"
#include "mainform.h"
#include "reporttabsframe.h"
#include "reporttreevocabulary.h"
#include "timetypedialog.h"
#include "ui_mainform.h"
#include "ui_reporttabsframe.h"
#include "windowtestsettings.h"

#include <QtTest>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

class TestWindowUse : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowTestSettings> settings;
    std::unique_ptr<MainForm> window;

    Ui::ReportTabsFrameClass &frameUi() const { return *window->ui->ReportFrame->ui; }

private slots:
    void init()
    {
        settings = std::make_unique<WindowTestSettings>();
        window = std::make_unique<MainForm>();
        window->resize(1100, 750);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(!window->firstActivation);
    }

    void cleanup()
    {
        window.reset();
        settings.reset();
    }

    // Clicking into the target box and typing puts the text there, also
    // after the focus went to another field.
    void clickedTargetBoxTakesTheTyping()
    {
        QSpinBox *lifetime = window->ui->LifetimeSpinBox;
        QComboBox *target = frameUi().TargetAddrComboBox;
        const int lifetimeBefore = lifetime->value();
        lifetime->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(lifetime->hasFocus());

        QTest::mouseClick(target->lineEdit(), Qt::LeftButton, Qt::NoModifier,
                          target->lineEdit()->rect().center());
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), "www.example.com");
        QCOMPARE(target->currentText(), QString("www.example.com"));
        QCOMPARE(lifetime->value(), lifetimeBefore);
    }

    // Without a browser Help says so, in one sentence.
    void helpWithoutBrowserSaysSo()
    {
        QTemporaryDir bin;
        QFile opener(bin.path() + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        window->ui->actionHelp->trigger();
        QMessageBox *box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = window->findChild<QMessageBox *>()) != nullptr, 30000);
        qputenv("PATH", path);
        QVERIFY2(box->text().startsWith("No web browser could open https://www.ruvanta.org/help/manual/"),
                 qPrintable(box->text()));
        QVERIFY(!box->text().contains("no method available")); // the detail is the log's
        box->close();
    }

    // At a large screen's size (the offscreen screen is too small to
    // maximise into), every column header reads whole and the empty last
    // column takes the room left over; the picture is kept for a person.
    void maximisedColumnsReadWhole()
    {
        window->resize(1920, 1080);
        QTRY_COMPARE(window->width(), 1920);
        for (QTreeWidget *tree :
             {frameUi().TraceReportTree, frameUi().SessionStatTreeWidget, frameUi().StatTreeWidget}) {
            const QHeaderView *header = tree->header();
            const int titled = tree == frameUi().TraceReportTree ? int(FillerColumn) : StatisticsColumns;
            for (int column = 0; column < titled; ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QString title = tree->headerItem()->text(column);
                QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(title) + 8,
                         qPrintable(title));
            }
            QVERIFY(header->stretchLastSection());
        }
        QVERIFY(window->grab().save(grabFolder() + "/window-maximised.png"));
        const QHeaderView *report = frameUi().TraceReportTree->header();
        QTRY_VERIFY2(report->sectionSize(FillerColumn) > 100,
                     qPrintable(QString("filler %1 at %2 of %3, viewport %4, total %5")
                                    .arg(report->sectionSize(FillerColumn))
                                    .arg(report->visualIndex(FillerColumn))
                                    .arg(report->count())
                                    .arg(frameUi().TraceReportTree->viewport()->width())
                                    .arg(report->length())));
        frameUi().ReportTabs->setCurrentIndex(5);
        QVERIFY(window->grab().save(grabFolder() + "/window-maximised-stats.png"));
    }

    // The About box shows its credits whole, GeoNames' beside Natural Earth's.
    void aboutBoxShowsTheCredits()
    {
        AboutDialog about(window.get());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        auto *credits = about.findChild<QTextBrowser *>("textBrowser");
        QVERIFY(credits);
        const QString text = credits->toPlainText();
        QVERIFY(text.contains("Natural Earth"));
        QVERIFY(text.contains("GeoNames"));
        QVERIFY(text.contains("CC BY 4.0"));
        QCOMPARE(credits->verticalScrollBar()->maximum(), 0); // nothing to scroll to
        QVERIFY(credits->document()->size().height() <= credits->viewport()->height());
        QVERIFY(about.grab().save(grabFolder() + "/about-box.png"));
    }

    // The timed-trace dialog is wide enough for its title.
    void timedTraceDialogShowsItsTitle()
    {
        TimeTypeDialog dialog(window.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QString("Type time of trace"));
        QVERIFY(dialog.width() >= dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) +
                                      TimeTypeDialog::TitleBarAllowance);
        QVERIFY(dialog.grab().save(grabFolder() + "/timed-trace-dialog.png"));
    }
};

QTEST_MAIN(TestWindowUse)
#include "tst_windowuse.moc"
