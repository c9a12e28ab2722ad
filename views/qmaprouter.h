#pragma once

#include "hoprouteinfo.h"
#include "maplayers.h"
#include "rvtlogger.h"

#include <QFrame>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>

namespace Ui
{
class QMapRouterClass;
}
class ASNResolver;
class MapRouteSource;
class QMapRecomposer;
class QPainter;

// The world map of the Geo tab: layer images composed on a thread of their
// own, shown at whole zoom steps, with the traced route, its tooltip and its
// KML export. While switched off every operation returns at once.
class QMapRouter : public QFrame
{
    Q_OBJECT
public:
    explicit QMapRouter(QWidget *parent = nullptr);
    ~QMapRouter() override;

    void ToggleGeoActive(bool on);
    bool isActive() const { return active; }

    void setCitiesVisible(bool visible);
    void setCountryNamesVisible(bool visible);
    void setStateNamesVisible(bool visible);
    void setRoadsVisible(bool visible);
    void setCitiesLevel(CitiesLevel level);

    void MapFromGeo(double lon, double lat, int &x, int &y) const;
    void MapToGeo(int x, int y, double &lon, double &lat) const;

    double zoom(double divisor);
    double zoomIn();
    double zoomOut();
    void ZoomToRect(QRect r);
    double divisor() const { return zoomDivisor; }

    int GetCurrentWidth() const;
    int GetCurrentHeight() const;

    // Composition, called on the recomposer thread: they read only the layer
    // files and the flags they are given, and take what another map of the
    // process already composed from the shared cache. Once `abort` is set they stop
    // between layers and return a null image.
    QImage RecomposeCities(const MapLayers &layers, const std::atomic<bool> *abort = nullptr) const;
    QImage RecomposeMap(const MapLayers &layers, const QImage &cities,
                        const std::atomic<bool> *abort = nullptr) const;

    // The route (placed by the report frame when a trace ends).
    void BeginRoute(int hop, QString ip, QString host, int asn);
    void AddRoutePoint(int hop, QString ip, QString host, int asn);
    void EndRoute(int hop, QString ip, QString host, int asn);
    void ClearRoute();
    bool isRouteLocated() const { return routeLocated; }
    bool isRouteEnded() const { return routeEnded; }

    void DrawRoute(QPainter *painter);
    QImage GetMapImage();
    void PaintMapOn(QPainter *painter);

    // Tooltip and KML.
    bool HopHitTest(int x, int y, QString &html);
    void GenerateKML(QString &kml);

    // The window's current trace session, passed to the resolver's queries.
    int sessionId = 0;
    // Where the route's points are located: the shared resolver (its
    // geolocated, ipresolved and nameaquired signals are to be connected to
    // GeolocationIsFound, ASNIsFound and HostnameIsFound), or another source.
    void SetResolver(ASNResolver *resolver);
    void SetRouteSource(MapRouteSource *source) { routeSource = source; }
    // The composed full-size map as last handed over by the recomposer.
    QImage Composite() const { return composite; }

signals:
    void ZoomingFactorChanged(int newW, int newH);
    void StateIsChanged(QString message);

public slots:
    void GeolocationIsFound(QString ip);
    void ASNIsFound(QString ip);
    void HostnameIsFound(QString ip);
    void ZoomInSlot();
    void ZoomOutSlot();

protected:
    bool event(QEvent *e) override;

private:
    enum ZoomStep { ZoomTo, ZoomInStep, ZoomOutStep };
    double zoomBy(ZoomStep step, double x);
    void ShowComposite();
    QImage ShownMap() const;
    QSize FullSize() const;
    void QueueRebuild(RebuildKind kind);
    void StartComposition();
    void ComposeNow();
    QImage ComposeCities(const MapLayers &layers, const std::atomic<bool> *abort) const;
    QImage ComposeMap(const MapLayers &layers, const QImage &cities, const std::atomic<bool> *abort) const;

    void AddPointToRoute(int hop, QString ip, QString host, int asn, RoutePointType type);
    void internalClearRoute();
    bool AllLocatedLocked() const;
    void DrawRouteLine(double lon1, double lat1, double lon2, double lat2, QPainter *painter);
    void DrawRoutePoint(double lon, double lat, RoutePointType type, QPainter *painter);
    std::list<const HopRouteInfo *> DistinctPointsLocked() const;
    // The description of the place at (x, y) on the map shown at divisor d;
    // the caller holds routeMutex (the tooltip and the KML writer).
    bool DescribeAt(int x, int y, double d, QString &html) const;
    void Log(const QString &text);

    std::atomic<bool> active{false};
    double keptLongitude = 0.0;
    double keptLatitude = 0.0;
    Ui::QMapRouterClass *ui;
    QMutex routeMutex;
    QImage composite; // GUI thread only; replaced whole on event 3000
    QSize fullSize;   // of the base image, known before the first rebuild
    MapLayers layers;
    bool routeLocated = false;
    bool routeEnded = false;
    double zoomDivisor = 1.0;
    QString layerFolder;
    QMapRecomposer *recomposer = nullptr;
    bool compositionStarted = false; // the first rebuild was queued
    std::list<HopRouteInfo *> route;
    MapRouteSource *routeSource = nullptr;
    std::unique_ptr<MapRouteSource> ownSource;
    // Receives the progress lines of the KML writer (level, text).
    std::function<void(int, const QString &)> logWriter = RVTLogger::WriteToLog;

    // Tests hold the composition queue, watch the layers drawn and read the
    // log lines through QMapRouterTestPeer; the program touches none of it.
    friend class QMapRouterTestPeer;
    // Called on the composition thread after each layer is drawn, with its
    // file name ("cities" for the composed cities layer); set it while the
    // map is switched off.
    std::function<void(const QString &layer)> layerDrawnHook;
};
