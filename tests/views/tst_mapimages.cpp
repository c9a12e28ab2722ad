// The committed map layer images: size, format, and geography in the map's
// own projection.

#include "mapprojection.h"
#include "resourcesfolder.h"

#include <QImage>
#include <QImageReader>
#include <QtTest>

using namespace MapProjection;

class TestMapImages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layerFormat_data();
    void layerFormat();
    void coast_data();
    void coast();
    void beyondTheDateLine();
    void roadsLayerIsEmpty();

private:
    QString folder;
    QImage base;
};

void TestMapImages::initTestCase()
{
    qunsetenv("RUVANTA_RESOURCES");
    folder = resourcesFolder();
    base = QImage(folder + "base.png");
    QVERIFY2(!base.isNull(), qPrintable(folder + "base.png"));
}

void TestMapImages::layerFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("transparent");
    QTest::newRow("base") << "base.png" << false;
    for (const char *file : {"roads.png", "cntr.png", "states.png", "caps.png", "ct3m.png", "ct1m.png",
                             "ct250k.png", "ct75k.png", "ct.png"})
        QTest::newRow(file) << file << true;
}

void TestMapImages::layerFormat()
{
    QFETCH(QString, file);
    QFETCH(bool, transparent);
    QImageReader reader(folder + file);
    QCOMPARE(reader.format(), QByteArray("png"));
    QCOMPARE(reader.size(), QSize(FullWidth, FullHeight));
    const QImage image = reader.read();
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.hasAlphaChannel(), transparent);
    if (transparent) // the corner of the map is open sea without names
        QCOMPARE(qAlpha(image.pixel(0, FullHeight - 1)), 0);
}

namespace
{

QRgb at(const QImage &image, double lon, double lat)
{
    return image.pixel(int(ProjectX(lon)), int(ProjectY(lat)));
}

bool isLand(QRgb c)
{
    return qRed(c) > qBlue(c) + 10;
}

bool isSea(QRgb c)
{
    return qBlue(c) > qRed(c) + 30;
}

} // namespace

// Each city lies on a coast; a short step one way is open water, the other
// way land.
void TestMapImages::coast_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("seaLon");
    QTest::addColumn<double>("seaLat");
    QTest::addColumn<double>("landLon");
    QTest::addColumn<double>("landLat");
    QTest::newRow("Lisbon") << -9.14 << 38.72 << -9.8 << 38.72 << -8.6 << 38.9;
    QTest::newRow("Sydney") << 151.21 << -33.87 << 151.7 << -33.87 << 150.8 << -33.87;
    QTest::newRow("Rio de Janeiro") << -43.2 << -22.9 << -43.2 << -23.3 << -43.3 << -22.5;
    QTest::newRow("Cape Town") << 18.42 << -33.92 << 17.9 << -33.92 << 18.9 << -33.92;
    QTest::newRow("Perth") << 115.86 << -31.95 << 115.3 << -31.95 << 116.3 << -31.95;
    QTest::newRow("Mumbai") << 72.88 << 19.08 << 72.3 << 19.08 << 73.4 << 19.08;
    QTest::newRow("Los Angeles") << -118.24 << 34.05 << -118.9 << 33.8 << -118.0 << 34.2;
}

void TestMapImages::coast()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, seaLon);
    QFETCH(double, seaLat);
    QFETCH(double, landLon);
    QFETCH(double, landLat);
    QVERIFY(isLand(at(base, landLon, landLat)));
    QVERIFY(isSea(at(base, seaLon, seaLat)));
    // Within a few pixels of the city there is land.
    bool land = false;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            land = land || isLand(base.pixel(int(ProjectX(lon)) + dx, int(ProjectY(lat)) + dy));
    QVERIFY(land);
}

// Eastern Chukotka lies west of the date line (longitude below -169) and
// appears again east of it, at longitude + 360.
void TestMapImages::beyondTheDateLine()
{
    QVERIFY(isLand(at(base, -172.0 + 360.0, 66.0)));
    QVERIFY(isSea(at(base, -169.5 + 360.0, 65.5))); // Bering Strait
    QVERIFY(isLand(at(base, 172.0, 66.5)));         // west of 180
}

void TestMapImages::roadsLayerIsEmpty()
{
    const QImage roads = QImage(folder + "roads.png").convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < roads.height(); y += 7)
        for (int x = 0; x < roads.width(); x += 7)
            QCOMPARE(qAlpha(roads.pixel(x, y)), 0);
}

QTEST_GUILESS_MAIN(TestMapImages)
#include "tst_mapimages.moc"
