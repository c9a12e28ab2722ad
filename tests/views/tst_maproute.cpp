// The route on the map: drawing, the hop description and tooltip, the KML
// document.

#include "grabfolder.h"
#include "mapfixture.h"
#include "mapprojection.h"
#include "qmaprouter.h"
#include "qmaproutertestpeer.h"

#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolTip>
#include <QXmlStreamReader>
#include <QtTest>

using namespace MapProjection;

class TestMapRoute : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingDrawnBeforeLastGeolocation();
    void samePlaceMergesAndLastPointIsBlue();
    void singlePlaceDrawsOneBlueDot();
    void othersGeolocationsLeaveTheDrawnRoute();
    void mapImageAtFullSizeRestoresDivisor();
    void clearRoute();
    void resolverAnswersUpdateFirstOrAllPoints();
    void hitDistance_data();
    void hitDistance();
    void descriptionTable();
    void tooltipEvent();
    void kmlFourPlaces();
    void kmlOnePlace();
    void kmlUnlocatedLeavesTextUnchanged();
    void kmlHostileNamesStayWellFormed();
    void kmlDescriptionsAtFullSize();

private:
    std::unique_ptr<MapFixture> fixture;
    std::unique_ptr<QMapRouter> map;
    FakeRouteSource source;
    QStringList log;

    // Registers the fake source's answer for an address; the map learns of it only when a route
    // call or GeolocationIsFound asks the source.
    void place(const QString &ip, double lon, double lat, const QString &city = "City")
    {
        source.places.insert(ip, {lon, lat, "Country", "State", city});
    }
    // Reads back the scaled map as shown on screen, taken from the label's pixmap.
    QImage shown() const { return map->findChild<QLabel *>("MapLabel")->pixmap().toImage(); }
    QPoint at(double lon, double lat, double d = 1.0) const
    {
        // Projects to full-size map pixels and divides by the zoom divisor; for example, at d = 2
        // a point at full-size x = 400 is shown at x = 200, with the fraction truncated.
        return QPoint(int(ProjectX(lon) / d), int(ProjectY(lat) / d));
    }
};

namespace
{

// The expected dot colours: green for the first drawn place, orange for a middle one and blue for
// the last.
const QColor Green(0, 255, 0), Orange(255, 128, 0), Blue(0, 0, 255);

} // namespace

void TestMapRoute::initTestCase()
{
    // The fixture is made once for every test in the class, and an invalid fixture stops the run
    // before any map is built.
    fixture = std::make_unique<MapFixture>();
    QVERIFY(fixture->isValid());
}

void TestMapRoute::init()
{
    // A fresh source and map for each test, so places and log entries from one test never reach
    // the next.
    source = FakeRouteSource();
    log.clear();
    map = std::make_unique<QMapRouter>();
    map->resize(400, 300);
    map->SetRouteSource(&source);
    // Every log line the map writes during a test must be level 3; the texts are collected for the
    // KML tests.
    QMapRouterTestPeer::takeLog(*map, [this](int level, const QString &text) {
        QCOMPARE(level, 3);
        log << text;
    });
    // The spy exists before show and ToggleGeoActive, so a "Ready" emitted during either call is
    // still recorded.
    QSignalSpy states(map.get(), &QMapRouter::StateIsChanged);
    map->show();
    map->ToggleGeoActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(states.contains({QString("Ready")}), 30000);
}

void TestMapRoute::cleanup()
{
    // The map holds a pointer to the source, so it is destroyed here, before init assigns a new
    // source.
    map.reset();
}

void TestMapRoute::nothingDrawnBeforeLastGeolocation()
{
    place("10.0.0.1", -10, 20);
    place("10.0.0.3", 30, 10);
    map->BeginRoute(1, "10.0.0.1", "a", 1);
    map->AddRoutePoint(2, "10.0.0.2", "b", 2);
    map->EndRoute(3, "10.0.0.3", "c", 3);
    QVERIFY(map->isRouteEnded());
    QVERIFY(!map->isRouteLocated());
    QCOMPARE(shown().pixelColor(at(-10, 20)), MapFixture::Base);
    QCOMPARE(shown().pixelColor(at(30, 10)), MapFixture::Base);

    map->GeolocationIsFound("10.0.0.9"); // not on the route
    QVERIFY(!map->isRouteLocated());

    place("10.0.0.2", 10, 30);
    map->GeolocationIsFound("10.0.0.2");
    QVERIFY(map->isRouteLocated());
    const QImage image = shown();
    QCOMPARE(image.pixelColor(at(-10, 20)), Green);
    QCOMPARE(image.pixelColor(at(10, 30)), Orange);
    QCOMPARE(image.pixelColor(at(30, 10)), Blue);
    // The line between the first two dots.
    const QPoint middle = (at(-10, 20) + at(10, 30)) / 2;
    const QColor line = image.pixelColor(middle);
    QVERIFY2(line.blue() > 200 && line.red() < 100, qPrintable(line.name()));
}

void TestMapRoute::samePlaceMergesAndLastPointIsBlue()
{
    // The first two hops share a place and become one green dot; hop 4 at 0/0 counts as located
    // but is never drawn, so hop 3 is the last drawn place.
    place("10.0.0.1", -10, 20);
    place("10.0.0.2", -10, 20);
    place("10.0.0.3", 10, 30);
    place("10.0.0.4", 0.0, 0.0); // located, but at no real place
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->AddRoutePoint(2, "10.0.0.2", "", 0);
    map->AddRoutePoint(3, "10.0.0.3", "", 0);
    map->EndRoute(4, "10.0.0.4", "", 0);
    QVERIFY(map->isRouteLocated());
    const QImage image = shown();
    QCOMPARE(image.pixelColor(at(-10, 20)), Green);
    QCOMPARE(image.pixelColor(at(10, 30)), Blue); // a mid point, drawn as the end
    QCOMPARE(image.pixelColor(at(0, 0)), MapFixture::Base);
}

void TestMapRoute::singlePlaceDrawsOneBlueDot()
{
    // Both hops share one place, so the single merged dot is drawn as the end of the route.
    place("10.0.0.1", 5, 5);
    place("10.0.0.2", 5, 5);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    const QImage image = shown();
    QCOMPARE(image.pixelColor(at(5, 5)), Blue);
    // Ten shown pixels to the right is plain base map, so the dot is smaller than that.
    QCOMPARE(image.pixelColor(at(5, 5) + QPoint(10, 0)), MapFixture::Base);
}

// The resolver is shared: every window's geolocations reach this map. Each
// redraw scales the whole map on the GUI thread, so answers that change
// nothing on a drawn route must not redraw it.
void TestMapRoute::othersGeolocationsLeaveTheDrawnRoute()
{
    place("10.0.0.1", -10, 20);
    place("10.0.0.2", 30, 10);
    map->zoom(2.0);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    QVERIFY(map->isRouteLocated());
    auto *label = map->findChild<QLabel *>("MapLabel");
    // The pixmap's cache key changes whenever a new pixmap is set on the label, so an unchanged
    // key after the loop means no redraw happened.
    const qint64 drawn = label->pixmap().cacheKey();
    for (int i = 1; i <= 50; ++i) {
        place(QString("10.9.0.%1").arg(i), 5, 5);
        map->GeolocationIsFound(QString("10.9.0.%1").arg(i));
    }
    QCOMPARE(label->pixmap().cacheKey(), drawn);
    // At divisor 2 the first dot is still green where the route was drawn before the fifty
    // answers.
    QCOMPARE(shown().pixelColor(at(-10, 20, 2.0)), Green);
}

void TestMapRoute::mapImageAtFullSizeRestoresDivisor()
{
    place("10.0.0.1", -10, 20);
    place("10.0.0.2", 30, 10);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    map->zoom(3.0);
    // GetMapImage renders at full size, yet the divisor stays at 3 afterwards and the shown map
    // keeps its third-size picture.
    const QImage image = map->GetMapImage();
    QCOMPARE(map->divisor(), 3.0);
    QCOMPARE(image.size(), QSize(MapFixture::Width, MapFixture::Height));
    QCOMPARE(image.pixelColor(at(-10, 20)), Green);
    QCOMPARE(image.pixelColor(at(30, 10)), Blue);
    // The shown map is still drawn at a third.
    QCOMPARE(shown().size(), QSize(MapFixture::Width / 3, MapFixture::Height / 3));
    QCOMPARE(shown().pixelColor(at(-10, 20, 3.0)), Green);

    // Printing: the same picture fitted into the painter's viewport.
    QImage page(1000, 1000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    map->PaintMapOn(&painter);
    painter.end();
    QCOMPARE(page.pixelColor(10, 10), MapFixture::Base);
    // A 5:3 map fitted into a 1000-pixel width is 600 pixels high, so row 700 lies below the
    // picture and keeps the page's white.
    QCOMPARE(page.pixelColor(10, 700), QColor(Qt::white)); // 5:3, fitted by width
}

void TestMapRoute::clearRoute()
{
    place("10.0.0.1", -10, 20);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    // With one hop begun and not ended nothing is drawn, so clearing must leave the pixmap
    // untouched.
    const qint64 before = map->findChild<QLabel *>("MapLabel")->pixmap().cacheKey();
    map->ClearRoute(); // nothing drawn yet: the label is left alone
    QCOMPARE(map->findChild<QLabel *>("MapLabel")->pixmap().cacheKey(), before);

    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.1", "", 0);
    // Begin and end at the same address give a single place, drawn blue.
    QCOMPARE(shown().pixelColor(at(-10, 20)), Blue);
    map->ClearRoute();
    QVERIFY(!map->isRouteEnded());
    QCOMPARE(shown().pixelColor(at(-10, 20)), MapFixture::Base);
}

void TestMapRoute::resolverAnswersUpdateFirstOrAllPoints()
{
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->AddRoutePoint(2, "10.0.0.7", "old", 1);
    map->EndRoute(3, "10.0.0.7", "old", 1);
    source.asns.insert("10.0.0.7", 64500);
    source.hosts.insert("10.0.0.7", "new.example");
    map->ASNIsFound("10.0.0.7");
    map->HostnameIsFound("10.0.0.7");
    place("10.0.0.1", -10, 20);
    map->GeolocationIsFound("10.0.0.1");
    QVERIFY(!map->isRouteLocated());
    place("10.0.0.7", 10, 30);
    map->GeolocationIsFound("10.0.0.7"); // both points with the address
    QVERIFY(map->isRouteLocated());
    QString html;
    QVERIFY(map->HopHitTest(at(10, 30).x(), at(10, 30).y(), html));
    // The ASN and hostname answers changed only hop 2, the first hop with the address, while hop 3
    // keeps its own "old" and 1.
    QVERIFY(html.contains("<td>2</td>\n<td>10.0.0.7</td>\n<td>new.example</td>\n<td>64500</td>"));
    QVERIFY(html.contains("<td>3</td>\n<td>10.0.0.7</td>\n<td>old</td>\n<td>1</td>"));
}

void TestMapRoute::hitDistance_data()
{
    // Offsets are in shown pixels, measured from the first dot after zooming to divisor 4.
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("hit");
    QTest::newRow("on the point") << QPoint(0, 0) << true;
    QTest::newRow("7 right") << QPoint(7, 0) << true;
    QTest::newRow("8 right") << QPoint(8, 0) << false;
    QTest::newRow("7 up") << QPoint(0, -7) << true;
    QTest::newRow("8 down") << QPoint(0, 8) << false;
    // The limit lies between 7.07 pixels, which still hits, and 8 pixels, which misses.
    QTest::newRow("5,5 (7.07)") << QPoint(5, 5) << true;
    QTest::newRow("6,6 (8.49)") << QPoint(6, 6) << false;
}

void TestMapRoute::hitDistance()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, hit);
    place("10.0.0.1", -10, 20);
    // The second hop is far from the first, so only the first dot can answer near it.
    place("10.0.0.2", 100, -20);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    map->zoom(4.0);
    const QPoint p = at(-10, 20, 4.0) + offset;
    // A miss must leave the text as it was, which the marker string makes visible.
    QString html = "untouched";
    QCOMPARE(map->HopHitTest(p.x(), p.y(), html), hit);
    if (!hit)
        QCOMPARE(html, QString("untouched"));
    else
        QVERIFY(html.startsWith("<p>\n<b>Number of hops:&nbsp;&nbsp;&nbsp;</b>1<br>\n"));
}

void TestMapRoute::descriptionTable()
{
    // Hops 1 and 2 share the place "Alpha", and hop 3 at 0/0 follows them; hop 5 at 0/0 follows
    // hop 4 at another place.
    place("10.0.0.1", -10, 20, "Alpha");
    place("10.0.0.2", -10, 20, "Alpha");
    place("10.0.0.3", 0.0, 0.0);
    place("10.0.0.4", 30, 10);
    place("10.0.0.5", 0.0, 0.0);
    map->BeginRoute(1, "10.0.0.1", "one", 65001);
    map->AddRoutePoint(2, "10.0.0.2", "two", 0);
    map->AddRoutePoint(3, "10.0.0.3", "", 0);
    map->AddRoutePoint(4, "10.0.0.4", "four", 0);
    map->EndRoute(5, "10.0.0.5", "", 0);
    QString html;
    QVERIFY(map->HopHitTest(at(-10, 20).x(), at(-10, 20).y(), html));
    // Cells of a hop without a drawn place carry this red style.
    const QString red = "<td style=\"color:red;\">";
    const QString expected =
        "<p>\n<b>Number of hops:&nbsp;&nbsp;&nbsp;</b>3<br>\n"
        "<b>LONGITUDE:&nbsp;&nbsp;&nbsp;</b>-10<br>\n"
        "<b>LATITUDE:&nbsp;&nbsp;&nbsp;</b>20<br>\n"
        "<b>COUNTRY:&nbsp;&nbsp;&nbsp;</b>Country<br>\n"
        "<b>STATE:&nbsp;&nbsp;&nbsp;</b>State<br>\n"
        "<b>CITY:&nbsp;&nbsp;&nbsp;</b>Alpha<br>\n"
        "</p>\n"
        "<table color=\"black\" border=\"1\" cellpadding=\"2\" cellspacing=\"0\">\n"
        "<tr>\n<td align=\"center\"><b>HOPNO</b></td>\n<td align=\"center\"><b>IP</b></td>\n"
        "<td align=\"center\"><b>HOST</b></td>\n<td align=\"center\"><b>ASN</b></td>\n</tr>\n"
        "<tr>\n<td>1</td>\n<td>10.0.0.1</td>\n<td>one</td>\n<td>65001</td>\n</tr>\n"
        "<tr>\n<td>2</td>\n<td>10.0.0.2</td>\n<td>two</td>\n<td>0</td>\n</tr>\n"
        "<tr>\n" +
        red + "3</td>\n" + red + "10.0.0.3</td>\n" + red + "</td>\n" + red +
        "0</td>\n</tr>\n"
        "</table>";
    // The whole text is compared, so the order of fields and rows and the number format (-10, not
    // -10.0) are all fixed; hop 3 follows the two Alpha hops in red with an empty host.
    QCOMPARE(html, expected);
    // Hop 5 (no location) follows a hop of another place: not listed there
    // either, since that place is not the one pointed at.
    QVERIFY(map->HopHitTest(at(30, 10).x(), at(30, 10).y(), html));
    // At the second place the count is 2: hop 4 and the unlocated hop 5 after it.
    QVERIFY(html.contains("</b>2<br>"));
    QVERIFY(html.contains("10.0.0.5"));
    // Nothing is drawn at 0/0, so nothing is described there.
    html = "unchanged";
    // A miss at 0/0 leaves the text untouched, just as in hitDistance.
    QVERIFY(!map->HopHitTest(at(0, 0).x(), at(0, 0).y(), html));
    QCOMPARE(html, QString("unchanged"));
}

void TestMapRoute::tooltipEvent()
{
    place("10.0.0.1", -10, 20);
    place("10.0.0.2", 30, 10);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    map->show();
    QVERIFY(QTest::qWaitForWindowExposed(map.get()));
    // At divisor 10 the offsets below are in shown pixels, the same 7 and 8 pixel limits as in
    // hitDistance.
    map->zoom(10.0);
    QScrollArea *area = map->findChild<QScrollArea *>("ScrollArea");
    QLabel *label = map->findChild<QLabel *>("MapLabel");
    // A non-zero frame makes the scroll area's own offset count, so leaving one of the offsets out
    // of the conversion below would move the point and break the check.
    QVERIFY(area->frameWidth() > 0);
    auto widgetPoint = [&](QPoint shownPoint) {
        // Turns a point on the shown map into the map widget's coordinates by adding the scroll
        // area, viewport and label offsets.
        return shownPoint + area->pos() + area->viewport()->pos() + label->pos();
    };
    for (int dx : {8, 7}) {
        // Hiding the tooltip before each event keeps text from the previous round from passing the
        // check.
        QToolTip::hideText();
        const QPoint p = widgetPoint(at(-10, 20, 10.0) + QPoint(dx, 0));
        QHelpEvent event(QEvent::ToolTip, p, map->mapToGlobal(p));
        QCoreApplication::sendEvent(map.get(), &event);
        QCOMPARE(QToolTip::text().contains("LONGITUDE"), dx == 7);
    }
    QToolTip::hideText();
}

namespace
{

QString readFile(const QString &path)
{
    QFile file(path);
    // An unreadable golden file gives an empty string, which then fails the comparison below.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void compareWithGolden(const QString &kml, const QString &name)
{
    const QString golden = readFile(QFINDTESTDATA("data/" + name));
    // On a mismatch the actual document is written next to the grabs as "actual-<name>" before
    // QCOMPARE ends the function, so it can be compared with the golden file.
    if (kml != golden) {
        QFile out(grabFolder() + "/actual-" + name);
        if (out.open(QIODevice::WriteOnly))
            out.write(kml.toUtf8());
    }
    QCOMPARE(kml, golden);
}

} // namespace

void TestMapRoute::kmlFourPlaces()
{
    place("10.0.0.1", -122.41942, 37.77493, "San Francisco");
    place("10.0.0.2", -74.00597, 40.71427, "New York");
    place("10.0.0.3", -0.12574, 51.50853, "London");
    place("10.0.0.4", 8.68417, 50.11552, "Frankfurt am Main");
    map->BeginRoute(1, "10.0.0.1", "gw.example", 64500);
    map->AddRoutePoint(2, "10.0.0.2", "ny.example", 64501);
    map->AddRoutePoint(3, "10.0.0.3", "ldn.example", 64502);
    map->EndRoute(4, "10.0.0.4", "fra.example", 64503);
    QString kml;
    map->GenerateKML(kml);
    compareWithGolden(kml, "fourplaces.kml");
    // The log comes from the collector installed in init; it starts with preparing the point list,
    // and each of the four places logs once for its description and once for its path node.
    QCOMPARE(log.first(), QString("Prepare route point list (1)"));
    QCOMPARE(log.count("Get point description HTML"), 4);
    QCOMPARE(log.count("Generate KML path node data"), 4);
    QCOMPARE(log.mid(log.size() - 5),
             QStringList({"Get point description HTML", "Generate KML last point data",
                          "Generate KML path node data", "Assemble KML", "KML generation is finished"}));
}

void TestMapRoute::kmlOnePlace()
{
    place("10.0.0.1", -122.41942, 37.77493, "San Francisco");
    // Both hops share one place, so the document holds a single place.
    place("10.0.0.2", -122.41942, 37.77493, "San Francisco");
    map->BeginRoute(1, "10.0.0.1", "a.example", 1);
    map->EndRoute(2, "10.0.0.2", "b.example", 2);
    QString kml;
    map->GenerateKML(kml);
    compareWithGolden(kml, "oneplace.kml");
}

void TestMapRoute::kmlUnlocatedLeavesTextUnchanged()
{
    place("10.0.0.1", -10, 20);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0); // never located
    QString kml = "before";
    map->GenerateKML(kml);
    // An unlocated route leaves the text as it was and writes no log line at all.
    QCOMPARE(kml, QString("before"));
    QVERIFY(log.isEmpty());

    source.places.clear();
    place("10.0.0.1", 0.0, 0.0);
    place("10.0.0.2", 0.0, 0.0);
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0); // located, but nowhere
    map->GenerateKML(kml);
    // A route located only at 0/0 has nothing drawable, so the text still reads "before" from the
    // first call.
    QCOMPARE(kml, QString("before"));
}

void TestMapRoute::kmlHostileNamesStayWellFormed()
{
    const QString hostile = "]]></description><b>&amp;<script>x</script>";
    // The country, state and city all carry markup or a CDATA end marker, and the same hostile
    // text is used as the hop's host name.
    source.places.insert("10.0.0.1", {-10, 20, hostile, "<state>", "]]>"});
    place("10.0.0.2", 30, 10);
    map->BeginRoute(1, "10.0.0.1", hostile, 0);
    map->EndRoute(2, "10.0.0.2", "ok", 0);
    QString kml;
    map->GenerateKML(kml);
    QXmlStreamReader reader(kml);
    QStringList descriptions;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"description")
            descriptions << reader.readElementText();
    }
    // The document must parse as XML to its end, whatever the names contain.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(descriptions.size(), 2);
    // After the XML reader has decoded one layer, the text is still HTML-escaped: "&amp;" in the
    // name reads as "&amp;amp;", so the name was escaped for HTML before it went into the XML.
    QVERIFY(descriptions[0].contains("]]&gt;&lt;/description&gt;&lt;b&gt;&amp;amp;&lt;script&gt;"));
    QVERIFY(!descriptions[0].contains("<script>"));

    QString html;
    QVERIFY(map->HopHitTest(at(-10, 20).x(), at(-10, 20).y(), html));
    QVERIFY(!html.contains("<script>"));
    // The tooltip HTML escapes the state too, showing "<state>" as "&lt;state&gt;".
    QVERIFY(html.contains("<b>STATE:&nbsp;&nbsp;&nbsp;</b>&lt;state&gt;<br>"));
}

// Two places 5 full-size pixels apart merge into one at a zoomed-out view,
// but each keeps its own description in the document.
void TestMapRoute::kmlDescriptionsAtFullSize()
{
    place("10.0.0.1", 10.0, 30.0, "First");
    // At divisor 10 a five-pixel gap shrinks to half a shown pixel, so both places fall on the
    // same shown dot.
    place("10.0.0.2", 10.0 + 5 * 15.0 / 212.0, 30.0, "Second");
    map->BeginRoute(1, "10.0.0.1", "", 0);
    map->EndRoute(2, "10.0.0.2", "", 0);
    map->zoom(10.0);
    QString html;
    QVERIFY(map->HopHitTest(at(10, 30, 10.0).x(), at(10, 30, 10.0).y(), html));
    // Either name may answer at the merged dot, so both are accepted.
    QVERIFY(html.contains("Second") || html.contains("First"));
    QString kml;
    map->GenerateKML(kml);
    QCOMPARE(kml.count("<b>CITY:&nbsp;&nbsp;&nbsp;</b>First"), 1);
    QCOMPARE(kml.count("<b>CITY:&nbsp;&nbsp;&nbsp;</b>Second"), 1);
    // Making the document does not change the zoom divisor.
    QCOMPARE(map->divisor(), 10.0);
}

QTEST_MAIN(TestMapRoute)
#include "tst_maproute.moc"
