// The small widgets of the application shell: inspector panels, the busy
// animation and the busy bar's pace, the text browser's links and the about
// box.
#include "aboutdialog.h"
#include "animationframe.h"
#include "busybarpacer.h"
#include "exttextbrowser.h"
#include "grabfolder.h"
#include "qinspectorpanel.h"
#include "widgetresources.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

// Stands in for the desktop's xdg-open: records each address it is given,
// one a line.
class UrlCatcher
{
public:
    // Writes a two-line shell script named xdg-open into the temporary folder. Each run appends
    // its first argument as one line to a file called opened in the same folder. An open failure
    // is ignored here, and then the tests that wait for addresses time out.
    UrlCatcher()
    {
        QFile opener(bin.path() + "/xdg-open");
        if (opener.open(QIODevice::WriteOnly))
            opener.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        opener.close();
        // Owner-only permissions that include the execute bit: without it, a PATH lookup would
        // skip the script and reach whatever other xdg-open is installed.
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Prepending puts this folder ahead of every other PATH entry, so this copy wins the
        // lookup; path already holds the earlier value, because members are initialised before the
        // constructor body runs.
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
    }
    // Puts back the PATH captured at construction, so programs started after the tests find the
    // desktop's own opener again.
    ~UrlCatcher() { qputenv("PATH", path); }

    // Gives an empty list when nothing has been opened yet or after clear(), because the file does
    // not exist then. Blank lines are skipped, such as the empty piece split() leaves after the
    // last newline of echo.
    QList<QUrl> urls() const
    {
        QFile file(bin.path() + "/opened");
        QList<QUrl> opened;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    opened << QUrl(QString::fromUtf8(line));
        return opened;
    }
    // Removing the file restarts the count at zero, so later size checks count only addresses
    // opened after this call.
    void clear() const { QFile::remove(bin.path() + "/opened"); }

private:
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
};

class TestSmallWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelTitleClicks_data();
    void panelTitleClicks();
    void panelSetExpandedSameStateKeepsHeight();
    void panelPaintsTitleBar();
    void animationFirstShotIsIdle();
    void animationWrapsAndStops();
    void animationPaintsFramesCentred();
    void busyBarIsPaced();
    void browserLinks();
    void aboutBox();

private:
    // Created in initTestCase and reset in cleanupTestCase, so PATH is changed only while the test
    // functions run.
    std::unique_ptr<UrlCatcher> catcher;
    QString outDir;
};

void TestSmallWidgets::initTestCase()
{
    catcher = std::make_unique<UrlCatcher>();
    outDir = grabFolder();
}

void TestSmallWidgets::cleanupTestCase()
{
    catcher.reset();
}

// The stretch below the panel keeps it at its own height instead of filling the 200-pixel column,
// so heights measured later are the panel's own. The panel comes back both through the reference
// and as the return value.
static QWidget *panelInColumn(QWidget &column, QInspectorPanel *&panel)
{
    auto *columnLayout = new QVBoxLayout(&column);
    panel = new QInspectorPanel(&column);
    panel->setTitle("Trace options");
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(new QLabel("first option"));
    inner->addWidget(new QLabel("second option"));
    columnLayout->addWidget(panel);
    columnLayout->addStretch();
    column.resize(240, 200);
    column.show();
    return panel;
}

void TestSmallWidgets::panelTitleClicks_data()
{
    // The rows pin the edge of the clickable title: a click on row 15 toggles, row 16 already lies
    // in the contents.
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("toggles");
    QTest::newRow("top edge") << 0 << true;
    QTest::newRow("last title row") << 15 << true;
    QTest::newRow("first content row") << 16 << false;
    QTest::newRow("deep in contents") << 40 << false;
}

void TestSmallWidgets::panelTitleClicks()
{
    QFETCH(int, y);
    QFETCH(bool, toggles);
    QWidget column;
    QInspectorPanel *panel = nullptr;
    panelInColumn(column, panel);
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    const int before = panel->height();
    // If the expanded panel were no taller than a collapsed one, the height checks below could
    // pass without anything having moved.
    QVERIFY(before > QInspectorPanel::CollapsedHeight);

    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, y));
    // The state flips at the click itself. The height follows later, which is why the checks after
    // this point retry with QTRY_COMPARE.
    QCOMPARE(panel->isExpanded(), !toggles);
    if (!toggles) {
        QCOMPARE(panel->height(), before);
        return;
    }
    QTRY_COMPARE(panel->height(), QInspectorPanel::CollapsedHeight);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(50, y));
    QVERIFY(panel->isExpanded());
    // The second click must bring back the exact height measured before collapsing, not some new
    // layout height.
    QTRY_COMPARE(panel->height(), before);
}

void TestSmallWidgets::panelSetExpandedSameStateKeepsHeight()
{
    QWidget column;
    QInspectorPanel *panel = nullptr;
    panelInColumn(column, panel);
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    const int before = panel->height();
    panel->setExpanded(true); // no change: nothing remembered
    panel->setExpanded(false);
    QTRY_COMPARE(panel->height(), QInspectorPanel::CollapsedHeight);
    panel->setExpanded(false); // must not remember the collapsed height
    panel->setExpanded(true);
    QTRY_COMPARE(panel->height(), before);
}

// Darkest pixel of the title text area: black text when enabled, gray when not.
static int darkestTitleLevel(QInspectorPanel *panel)
{
    const QImage image = panel->grab().toImage();
    int darkest = 255;
    // Rows 2 to 15 of the title bar, skipping the first 30 columns and the last two. A scan that
    // finds nothing darker stays at 255.
    for (int y = 2; y <= 15; ++y)
        for (int x = 30; x < image.width() - 2; ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

void TestSmallWidgets::panelPaintsTitleBar()
{
    QWidget column;
    QInspectorPanel *panel = nullptr;
    panelInColumn(column, panel);
    QVERIFY(QTest::qWaitForWindowExposed(&column));
    QVERIFY(column.grab().save(outDir + "/inspectorpanel.png"));
    QVERIFY(darkestTitleLevel(panel) < 60);
    panel->setEnabled(false);
    const int disabled = darkestTitleLevel(panel);
    // Disabled text must be a mid gray. It cannot be as dark as the enabled text (under 60), nor
    // vanish into the background.
    QVERIFY2(disabled > 100 && disabled < 200, qPrintable(QString::number(disabled)));
}

void TestSmallWidgets::animationFirstShotIsIdle()
{
    AnimationFrame frame;
    // AppendShot returns the number of shots held so far. Without setIdleShot, the first shot
    // appended serves as the idle image, and a second shot does not change that.
    QCOMPARE(frame.AppendShot("a.png"), 1);
    QCOMPARE(frame.idleImage(), QString("a.png"));
    QCOMPARE(frame.AppendShot("b.png"), 2);
    QCOMPARE(frame.idleImage(), QString("a.png"));

    AnimationFrame withIdle;
    withIdle.setIdleShot("idle.png");
    withIdle.AppendShot("a.png");
    QCOMPARE(withIdle.idleImage(), QString("idle.png"));
    QCOMPARE(withIdle.objectName(), QString("AnimationFrameClass"));
    QCOMPARE(withIdle.windowTitle(), QString("AnimationFrame"));
}

void TestSmallWidgets::animationWrapsAndStops()
{
    AnimationFrame frame;
    for (int i = 1; i <= 3; ++i)
        frame.AppendShot(QString("shot%1.png").arg(i));
    frame.start();
    QVERIFY(frame.isRunning());
    QCOMPARE(frame.interval(), 100);
    // Frames are counted from 0. With three shots, two steps reach 2 and a third wraps back to 0.
    // The step after that reaches 1, and stop() sets it back to 0.
    frame.nextshot();
    frame.nextshot();
    QCOMPARE(frame.currentFrame(), 2);
    frame.nextshot();
    QCOMPARE(frame.currentFrame(), 0);
    frame.nextshot();
    frame.stop();
    QVERIFY(!frame.isRunning());
    QCOMPARE(frame.currentFrame(), 0);
}

static QPoint darkCentre(const QImage &image)
{
    // Averages the position of every pixel that has some opacity and a gray level under 200.
    // (-1,-1) stands for no such pixel, and it fails the centre check below.
    qint64 sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 200) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? QPoint(int(sx / n), int(sy / n)) : QPoint(-1, -1);
}

void TestSmallWidgets::animationPaintsFramesCentred()
{
    initWidgetResources();
    AnimationFrame frame;
    frame.setFixedSize(32, 18);
    for (int i = 1; i <= 12; ++i)
        frame.AppendShot(QString(":/new/animat/Resources/indicator%1.png").arg(i, 2, 10, QChar('0')));
    frame.setIdleShot(":/new/animat/Resources/indicator00.png");
    // Shows that initWidgetResources made the resource images available. Without them, every grab
    // would be blank and the inequality checks would fail.
    QVERIFY(!QImage(":/new/animat/Resources/indicator12.png").isNull());

    const QImage idle = frame.grab().toImage();
    QVERIFY(idle.save(outDir + "/animation-idle.png"));
    frame.start();
    const QImage first = frame.grab().toImage();
    frame.nextshot();
    const QImage second = frame.grab().toImage();
    frame.stop();
    QVERIFY(first.save(outDir + "/animation-frame1.png"));
    QVERIFY(first != idle);
    QVERIFY(first != second);
    // Frames are drawn centred in the frame: the dots' centre lies mid-frame.
    const QPoint c = darkCentre(first);
    // The middle of the 32 by 18 frame is (16,9); up to 4 pixels off on either axis is accepted.
    QVERIFY2(qAbs(c.x() - 16) <= 4 && qAbs(c.y() - 9) <= 4,
             qPrintable(QString("%1,%2").arg(c.x()).arg(c.y())));
}

// The style's animation of a shown busy bar is held between the pacer's
// frames, so the display's rate never repaints the bar; each frame moves the
// bar on by the frame's time. A hidden bar takes no frames.
void TestSmallWidgets::busyBarIsPaced()
{
    QWidget top;
    auto *layout = new QVBoxLayout(&top);
    auto *bar = new QProgressBar;
    bar->setFixedSize(100, 16);
    // A range of 0 to 0 makes QProgressBar show its busy animation instead of a fill level.
    bar->setRange(0, 0);
    layout->addWidget(bar);
    auto *pacer = new BusyBarPacer(bar);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    const auto animation = [bar]() {
        // Only direct children are searched, so only an animation owned by the bar itself is
        // found.
        const auto found = bar->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        return found.isEmpty() ? nullptr : found.first();
    };
    // The style starts its animation with the bar's first paint.
    QTRY_VERIFY(animation());
    // The pacer keeps the style's animation paused. Only its own step() calls move it on.
    QTRY_COMPARE(animation()->state(), QAbstractAnimation::Paused);

    const QImage before = bar->grab().toImage();
    const int time = animation()->currentTime();
    pacer->step();
    QCOMPARE(animation()->state(), QAbstractAnimation::Paused);
    // One step moves the time on by exactly FrameMs and leaves the animation paused, so only the
    // pacer's timing drives the bar.
    QCOMPARE(animation()->currentTime(), time + BusyBarPacer::FrameMs);
    const QImage after = bar->grab().toImage();
    QVERIFY(after != before);
    QVERIFY(before.save(outDir + "/busybar-frame1.png"));
    QVERIFY(after.save(outDir + "/busybar-frame2.png"));

    // Hidden and shown again: the frames stop, then go on from where they were.
    QVERIFY(pacer->isPacing());
    bar->hide();
    QVERIFY(!pacer->isPacing());
    const int held = animation()->currentTime();
    bar->show();
    QVERIFY(pacer->isPacing());
    // After the bar is shown again the pacer resumes stepping, so the time moves past the value
    // held while the bar was hidden.
    QTRY_VERIFY(animation()->currentTime() > held);
    QCOMPARE(animation()->state(), QAbstractAnimation::Paused);
}

void TestSmallWidgets::browserLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile second(dir.filePath("second.html"));
    QVERIFY(second.open(QIODevice::WriteOnly));
    second.write("<html><body><p>Second page</p></body></html>");
    second.close();

    ExtTextBrowser browser;
    browser.setSearchPaths({dir.path()});
    browser.setHtml("<a href=\"https://www.example.org/maps\">maps</a> <a href=\"second.html\">next</a>");
    // Cleared first, so any address opened by an earlier test does not count here.
    catcher->clear();

    browser.setSource(QUrl("https://www.example.org/maps"));
    // The script runs in a separate process, so the address is waited for, for up to 30 seconds.
    // An empty source shows the outside address was passed on rather than loaded into the browser.
    QTRY_COMPARE_WITH_TIMEOUT(catcher->urls(), QList<QUrl>{QUrl("https://www.example.org/maps")}, 30000);
    QVERIFY(browser.source().isEmpty());

    browser.setSource(QUrl("second.html"));
    // A relative link found through the search paths loads into the browser itself. The opener's
    // list therefore stays at the one address from before.
    QCOMPARE(catcher->urls().size(), 1);
    QCOMPARE(browser.source(), QUrl("second.html"));
    QVERIFY(browser.toPlainText().contains("Second page"));
}

void TestSmallWidgets::aboutBox()
{
    AboutDialog about;
    QCOMPARE(about.windowTitle(), QString("About Ruvanta"));
    QCOMPARE(about.size(), QSize(400, 470));
    QVERIFY(about.isModal());
    auto *icon = about.findChild<QLabel *>("label");
    QVERIFY(icon);
    QVERIFY(!icon->pixmap().isNull());
    QCOMPARE(about.findChild<QLabel *>("label_3")->text(), QString("Version 2.7 build 177"));

    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(about.grab().save(outDir + "/aboutbox.png"));

    catcher->clear();
    auto *link = about.findChild<QPushButton *>("pushButton");
    QTest::mouseClick(link, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(catcher->urls().size(), 1, 30000);
    // The button's own text is the address it opens.
    QCOMPARE(catcher->urls().first(), QUrl(link->text()));

    auto *credits = about.findChild<ExtTextBrowser *>("textBrowser");
    QVERIFY(credits);
    credits->setSource(QUrl("https://www.naturalearthdata.com/"));
    // The list was not cleared after the button click, so the credits link makes a second entry.
    QTRY_COMPARE_WITH_TIMEOUT(catcher->urls().size(), 2, 30000);

    QTest::mouseClick(about.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
}

// QTEST_MAIN gives the test a full application object, which the widgets need.
QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
