// A real main window with geolocation on, against the loopback geolocation
// peer in each of its formats: a finished trace's route is located through
// the window's shared resolver, drawn on the Geo tab, described in a hop's
// tooltip under the mouse and written by Export KML. Name lookups are
// answered from the test's own hosts text; registries are a closed loopback
// port; nothing leaves the machine.
#include "geohttppeer.h"
#include "geolocator.h"
#include "grabfolder.h"
#include "mainform.h"
#include "mapprojection.h"
#include "privatenameservicemain.h"
#include "qmaprouter.h"
#include "reportfixtures.h"
#include "reporttabsframe.h"
#include "reporttabsframeui.h"
#include "ui_mainform.h"
#include "veltevents.h"
#include "veltthread.h"
#include "windowtestsettings.h"

#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolTip>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace
{

QString isolationProblem;

const QByteArray hostsText = "127.0.0.1 localhost\n"
                             "62.115.42.118 core.frankfurt.test\n"
                             "80.239.160.82 edge.london.test\n"
                             "4.69.148.66 ae1.newyork.test\n"
                             "93.184.216.34 www.sanfrancisco.test\n";

struct Hop {
    QString address;
    GeoHttpPeer::Place place;
};

const QList<Hop> publicHops = {
    {"62.115.42.118", {50.11552, 8.68417, "Frankfurt am Main", "Hesse", "DE"}},
    {"80.239.160.82", {51.50853, -0.12574, "London", "England", "GB"}},
    {"4.69.148.66", {40.71427, -74.00597, "New York", "New York", "US"}},
    {"93.184.216.34", {37.77493, -122.41942, "San Francisco", "California", "US"}},
};

// Where a place is drawn on the map's label, as the map computes it.
QPoint shownPoint(double longitude, double latitude, double divisor)
{
    return QPoint(int(std::trunc(std::trunc(MapProjection::ProjectX(longitude)) / divisor)),
                  int(std::trunc(std::trunc(MapProjection::ProjectY(latitude)) / divisor)));
}

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestGeoWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!isolationProblem.isEmpty())
            QSKIP(qPrintable(isolationProblem));
        // The KML file's private folder outlives the process on purpose; the
        // test keeps it inside a folder that goes with the test.
        scratch = std::make_unique<QTemporaryDir>();
        qputenv("TMPDIR", scratch->path().toLocal8Bit());
    }

    void cleanup()
    {
        QToolTip::hideText();
        window.reset();
        settings.reset();
        qputenv("PATH", path);
    }

    void routeOfATrace_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("credit");
        QTest::newRow("CAIDA NetGeo") << int(GeoHttpPeer::NetGeoFormat) << "Geocoding courtesy of CAIDA";
        QTest::newRow("Nedrik") << int(GeoHttpPeer::NedrikFormat) << "Geocoding courtesy of Nedrik";
    }

    void routeOfATrace()
    {
        QFETCH(int, format);
        QFETCH(QString, credit);
        const bool nedrik = format == GeoHttpPeer::NedrikFormat;
        GeoHttpPeer peer{GeoHttpPeer::Format(format)};
        QVERIFY(peer.listen());
        for (const Hop &hop : publicHops)
            peer.addPlace(hop.address, hop.place);
        const GeoLocator::Endpoint atPeer{QStringLiteral("127.0.0.1"), peer.port()};
        const GeoLocator::Endpoint refused{QStringLiteral("127.0.0.1"), GeoHttpPeer::refusedPort()};
        GeoLocator::setNetGeoEndpoint(nedrik ? refused : atPeer);
        GeoLocator::setNedrikEndpoint(nedrik ? atPeer : refused);

        settings = std::make_unique<WindowTestSettings>();
        {
            QSettings store;
            store.setValue("geo/enabled", 1);
            store.setValue("geo/datasource", nedrik ? 1 : 0);
            store.setValue("datasources/asn", 0); // RIS: places come from the geolocation service
        }
        // A small window first, then one of a large screen's size (the
        // offscreen screen is too small to maximise into): the map follows
        // its tab.
        window = std::make_unique<MainForm>();
        window->resize(900, 650);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ReportTabsFrame *frame = window->ui->ReportFrame;
        QMapRouter *map = frame->ui->MapFrame;
        auto *area = map->findChild<QScrollArea *>("ScrollArea");
        auto *label = map->findChild<QLabel *>("MapLabel");
        frame->ui->ReportTabs->setCurrentIndex(3);
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), QString("Ready"), 240000);
        const QSize small = label->pixmap().size();
        window->resize(1800, 1050);
        QTRY_COMPARE(window->width(), 1800);
        QTRY_VERIFY_WITH_TIMEOUT(label->pixmap().width() > small.width() + 100, 240000);
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), QString("Ready"), 240000);
        const QSize shown = area->viewport()->size();
        const QSize drawn = label->pixmap().size();
        QVERIFY2(drawn.width() >= shown.width() * 8 / 10 || drawn.height() >= shown.height() * 8 / 10,
                 qPrintable(QString("map %1x%2 in %3x%4")
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(shown.width())
                                .arg(shown.height())));

        // A trace ends: a home router, then the public path to the target.
        endTrace(41, {{1, "192.168.1.1", 1.0, 0},
                      {2, publicHops[0].address, 9.0, 0},
                      {3, publicHops[1].address, 22.0, 0},
                      {4, publicHops[2].address, 80.0, 0},
                      {5, publicHops[3].address, 150.0, 0}});

        QTRY_VERIFY_WITH_TIMEOUT(map->isRouteLocated(), 120000);
        QVERIFY(!peer.requests().isEmpty());
        for (const QStringList &request : peer.requests())
            QVERIFY(!request.contains("192.168.1.1")); // a private address is never asked about
        QCOMPARE(frame->attributionLabel->text().contains(credit), true);
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), QString("Ready"), 240000);

        // The mouse rests on Frankfurt: the tooltip describes that hop.
        const QPoint frankfurt =
            shownPoint(publicHops[0].place.longitude, publicHops[0].place.latitude, map->divisor());
        area->ensureVisible(frankfurt.x(), frankfurt.y());
        QTest::mouseMove(label, frankfurt + QPoint(40, 40)); // from elsewhere, so that the mouse moves
        QTest::mouseMove(label, frankfurt);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 30000);
        QVERIFY2(QToolTip::text().contains(publicHops[0].address), qPrintable(QToolTip::text()));
        QVERIFY2(QToolTip::text().contains("Frankfurt am Main", Qt::CaseInsensitive),
                 qPrintable(QToolTip::text()));
        QVERIFY(window->grab().save(grabFolder() +
                                    QStringLiteral("/geo-window-%1.png").arg(nedrik ? "nedrik" : "caida")));

        // Export KML hands the route to the desktop's program for KML files.
        QTemporaryDir bin;
        writeOpener(bin.path());
        qputenv("PATH", bin.path().toLocal8Bit() + ":" + path);
        window->ui->actionExport_KML->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bin.path() + "/opened.kml"), 30000);
        // The window lets go of the opener only once it has ended; one still
        // running when the test ends would be reported as leaked.
        const QString opener = "/proc/" + readAll(bin.path() + "/opener.pid").trimmed();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(opener), 30000);
        const QString kml = readAll(bin.path() + "/opened.kml");
        QXmlStreamReader reader(kml);
        int placemarks = 0;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Placemark")
                ++placemarks;
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QVERIFY(placemarks >= 3);
        for (const Hop &hop : publicHops)
            QVERIFY2(kml.contains(hop.address), qPrintable(hop.address));
        QVERIFY(!kml.contains("192.168.1.1"));
    }

    // A trace whose every hop has a private address: no route is drawn, and
    // the line under the map says why, readable at the window's own first
    // size. (The geolocation service is the loopback peer, should anything
    // be asked.)
    void privateRouteIsExplained()
    {
        GeoHttpPeer peer{GeoHttpPeer::NedrikFormat};
        QVERIFY(peer.listen());
        const GeoLocator::Endpoint atPeer{QStringLiteral("127.0.0.1"), peer.port()};
        GeoLocator::setNetGeoEndpoint(atPeer);
        GeoLocator::setNedrikEndpoint(atPeer);
        settings = std::make_unique<WindowTestSettings>();
        {
            QSettings store;
            store.setValue("geo/enabled", 1);
            store.setValue("datasources/asn", 0);
        }
        window = std::make_unique<MainForm>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ReportTabsFrame *frame = window->ui->ReportFrame;
        QMapRouter *map = frame->ui->MapFrame;
        frame->ui->ReportTabs->setCurrentIndex(3);
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), QString("Ready"), 240000);

        endTrace(
            42,
            {{1, "192.168.1.1", 1.0, 0}, {2, "10.77.1.2", 3.0, 0}, {3, "", 0, 0}, {4, "10.77.3.2", 7.0, 0}});

        const QString said = "Ready. No hop has an address that can be placed on the map.";
        QTRY_COMPARE_WITH_TIMEOUT(frame->ui->StatusTextLabel->text(), said, 60000);
        QVERIFY(!map->isRouteEnded());
        QVERIFY(window->grab().save(grabFolder() + "/geo-window-nothing-placed.png"));
        // Read whole at the window's first size.
        QLabel *line = frame->ui->StatusTextLabel;
        QVERIFY2(line->heightForWidth(line->contentsRect().width()) <= line->contentsRect().height(),
                 qPrintable(QString("%1 pixels high needed, %2 given, in a %3-pixel window")
                                .arg(line->heightForWidth(line->contentsRect().width()))
                                .arg(line->contentsRect().height())
                                .arg(window->width())));
    }

private:
    // The window's trace of the given session ends with these hops, the last
    // one its target: the engine thread's report and exit, as a trace leaves
    // them.
    void endTrace(int session, const QList<ProbeResult> &hops)
    {
        window->sessionId = session;
        window->traceLive = true;
        window->ui->ReportFrame->ui->MapFrame->sessionId = session;
        RVTRepModel &model = window->engineThread->model;
        model.sessionId = session;
        model.firstTtl = 1;
        model.targetAddress = hops.last().address;
        addProbes(model, hops);
        auto *exit = new VeltExitEvent(session);
        exit->status = "TARGET OPEN";
        exit->targetOpen = true;
        exit->icmpCode = -1;
        QCoreApplication::postEvent(window.get(), exit);
    }

    // An xdg-open that keeps a whole copy of the file it is given, and says
    // which process it is.
    static void writeOpener(const QString &folder)
    {
        QFile opener(folder + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write(
            "#!/bin/sh\n"
            "dir=\"$(dirname \"$0\")\"\n"
            "echo $$ > \"$dir/opener.pid\"\n"
            "cp \"${1#file://}\" \"$dir/opened.part\" && mv \"$dir/opened.part\" \"$dir/opened.kml\"\n");
        opener.close();
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    const QByteArray path = qgetenv("PATH");
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<WindowTestSettings> settings;
    std::unique_ptr<MainForm> window;
};

RUVANTA_MAIN_WITH_PRIVATE_NAMES(TestGeoWindow, hostsText, isolationProblem)
#include "tst_geowindow.moc"
