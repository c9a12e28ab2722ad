#include "qmaprouter.h"

#include "eventhandover.h"
#include "maplayercache.h"
#include "mapprojection.h"
#include "qmaprecomposer.h"
#include "resolverroutesource.h"
#include "resourcesfolder.h"
#include "ui_qmaprouter.h"

#include <QHelpEvent>
#include <QImageReader>
#include <QPainter>
#include <QScrollArea>
#include <QToolTip>
#include <algorithm>
#include <cmath>

using namespace MapProjection;

namespace
{

const char *const CityFiles[] = {"ct3m.png", "ct1m.png", "ct250k.png", "ct75k.png", "ct.png"};

// Projected values far off the map (latitudes near the poles) stay within
// the range an int can hold.
int toPixel(double v)
{
    if (!std::isfinite(v))
        return v < 0 ? -1000000 : 1000000;
    return int(std::trunc(std::clamp(v, -1e6, 1e6)));
}

bool aborted(const std::atomic<bool> *abort)
{
    return abort && abort->load();
}

} // namespace

QMapRouter::QMapRouter(QWidget *parent)
    : QFrame(parent), ui(new Ui::QMapRouterClass), layerFolder(resourcesFolder())
{
    ui->setupUi(this);
    ui->ScrollArea->setWidget(ui->MapLabel);
    ui->ScrollArea->setWidgetResizable(true);
    ui->MapLabel->setText("No data");
}

QMapRouter::~QMapRouter()
{
    if (recomposer)
        recomposer->Stop();
    delete recomposer;
    internalClearRoute();
    delete ui;
    composite = QImage();
    MapLayerCache::instance().purge();
}

void QMapRouter::ToggleGeoActive(bool on)
{
    if (on == active)
        return;
    if (on) {
        // Known from the file's header, so fitting the map to its view works
        // before the first composition arrives.
        fullSize = QImageReader(layerFolder + "base.png").size();
        layers = MapLayers();
        zoomDivisor = 1.0;
        routeLocated = false;
        routeEnded = false;
        recomposer = new QMapRecomposer(this, this);
        compositionStarted = false;
        // Active before the first request, so the rebuild it queues is
        // composed and its events are taken.
        active = true;
        emit StateIsChanged("Initial map loading...");
        // The layers are decoded once the map is first seen: a window whose
        // Geo tab is never opened holds none of them.
        if (isVisible())
            StartComposition();
    } else {
        active = false;
        ui->MapLabel->setText("No data");
        recomposer->Stop();
        delete recomposer;
        recomposer = nullptr;
        QCoreApplication::removePostedEvents(this, MapRebuildStartEvent);
        QCoreApplication::removePostedEvents(this, MapRebuildDoneEvent);
        internalClearRoute();
        composite = QImage();
        fullSize = QSize();
        MapLayerCache::instance().purge();
    }
}

void QMapRouter::StartComposition()
{
    if (!active || compositionStarted)
        return;
    compositionStarted = true;
    QueueRebuild(MapRebuild);
}

// An export or print that needs the map before its composition arrived: the
// composition thread's result is waited for (it is shared through the cache),
// or the map is composed here when none is running.
void QMapRouter::ComposeNow()
{
    StartComposition();
    {
        const QImage cities = layers.cities ? RecomposeCities(layers) : QImage();
        composite = RecomposeMap(layers, cities);
    }
    MapLayerCache::instance().purge();
}

// Before the first composition the flags are only stored: it takes them all.
void QMapRouter::QueueRebuild(RebuildKind kind)
{
    if (compositionStarted)
        recomposer->Recompose(kind, layers);
}

void QMapRouter::setCitiesVisible(bool visible)
{
    if (!active || layers.cities == visible)
        return;
    layers.cities = visible;
    QueueRebuild(MapRebuild);
}

void QMapRouter::setCountryNamesVisible(bool visible)
{
    if (!active || layers.countryNames == visible)
        return;
    layers.countryNames = visible;
    QueueRebuild(MapRebuild);
}

void QMapRouter::setStateNamesVisible(bool visible)
{
    if (!active || layers.stateNames == visible)
        return;
    layers.stateNames = visible;
    QueueRebuild(MapRebuild);
}

void QMapRouter::setRoadsVisible(bool visible)
{
    if (!active || layers.roads == visible)
        return;
    layers.roads = visible;
    QueueRebuild(MapRebuild);
}

void QMapRouter::setCitiesLevel(CitiesLevel level)
{
    if (!active || layers.citiesLevel == level)
        return;
    layers.citiesLevel = level;
    QueueRebuild(CitiesRebuild);
}

void QMapRouter::MapFromGeo(double lon, double lat, int &x, int &y) const
{
    x = toPixel(ProjectX(lon) / zoomDivisor);
    y = toPixel(ProjectY(lat) / zoomDivisor);
}

void QMapRouter::MapToGeo(int x, int y, double &lon, double &lat) const
{
    lon = UnprojectLongitude(x * zoomDivisor);
    lat = UnprojectLatitude(y * zoomDivisor);
}

// Every map of the process with the same layer files and level shares one
// cities image.
QImage QMapRouter::RecomposeCities(const MapLayers &l, const std::atomic<bool> *abort) const
{
    if (!active || aborted(abort))
        return QImage();
    MapLayerCache &cache = MapLayerCache::instance();
    // The capitals alone are drawn as decoded, without a copy of their own.
    if (l.citiesLevel == CapitalCities)
        return cache.layer(layerFolder + "caps.png", abort);
    return cache.get(
        MapLayerCache::citiesKey(layerFolder, l.citiesLevel), [&]() { return ComposeCities(l, abort); },
        abort);
}

QImage QMapRouter::ComposeCities(const MapLayers &l, const std::atomic<bool> *abort) const
{
    MapLayerCache &cache = MapLayerCache::instance();
    QImage cities =
        cache.layer(layerFolder + "caps.png", abort).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (cities.isNull()) {
        cities = QImage(QImageReader(layerFolder + "base.png").size(), QImage::Format_ARGB32_Premultiplied);
        cities.fill(Qt::transparent);
    }
    if (cities.isNull())
        return cities;
    QPainter painter(&cities);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int level = 0; level < 5; ++level) {
        if (aborted(abort))
            return QImage();
        if (l.citiesLevel > level)
            painter.drawImage(0, 0, cache.layer(layerFolder + CityFiles[level], abort));
    }
    painter.end();
    return aborted(abort) ? QImage() : cities;
}

// Every map of the process with the same layer files and switches shares one
// composite.
QImage QMapRouter::RecomposeMap(const MapLayers &l, const QImage &cities,
                                const std::atomic<bool> *abort) const
{
    if (!active || aborted(abort))
        return QImage();
    return MapLayerCache::instance().get(
        MapLayerCache::mapKey(layerFolder, l), [&]() { return ComposeMap(l, cities, abort); }, abort);
}

// Switching the map off and destroying it wait for the composition thread:
// an abort ends the composition at the next layer, so they never wait for a
// whole one (every layer is a full-size image to read and blend).
QImage QMapRouter::ComposeMap(const MapLayers &l, const QImage &cities, const std::atomic<bool> *abort) const
{
    MapLayerCache &cache = MapLayerCache::instance();
    QImage map;
    bool opaque;
    {
        const QImage base = cache.layer(layerFolder + "base.png", abort);
        if (base.isNull() || aborted(abort))
            return QImage();
        opaque = !base.hasAlphaChannel();
        // The base replaces every pixel, so a layer switched off really
        // disappears from the composite.
        map = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (layerDrawnHook)
        layerDrawnHook("base.png");
    QPainter painter(&map);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // In stacking order; the empty name stands for the cities image.
    QStringList files;
    if (l.roads)
        files << "roads.png";
    if (l.cities)
        files << QString();
    if (l.countryNames)
        files << "cntr.png";
    if (l.stateNames)
        files << "states.png";
    for (const QString &file : files) {
        if (aborted(abort))
            return QImage();
        painter.drawImage(0, 0, file.isEmpty() ? cities : cache.layer(layerFolder + file, abort));
        if (layerDrawnHook)
            layerDrawnHook(file.isEmpty() ? QString("cities") : file);
    }
    painter.end();
    if (aborted(abort))
        return QImage();
    // Opaque 32-bit: painting and scaling need it, and an 8-bit conversion
    // would either dither or shift the flat colours. Drawing over an opaque
    // base keeps every pixel opaque, so its bits are already the RGB32 ones.
    if (opaque && map.reinterpretAsFormat(QImage::Format_RGB32))
        return map;
    return map.convertToFormat(QImage::Format_RGB32);
}

QSize QMapRouter::FullSize() const
{
    return composite.isNull() ? fullSize : composite.size();
}

int QMapRouter::GetCurrentWidth() const
{
    return active ? int(FullSize().width() / zoomDivisor) : 0;
}

int QMapRouter::GetCurrentHeight() const
{
    return active ? int(FullSize().height() / zoomDivisor) : 0;
}

QImage QMapRouter::ShownMap() const
{
    if (composite.isNull())
        return QImage();
    const QSize full = composite.size();
    return composite.scaled(int(full.width() / zoomDivisor), int(full.height() / zoomDivisor),
                            Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void QMapRouter::ShowComposite()
{
    if (composite.isNull())
        return;
    QImage image = ShownMap();
    if (routeLocated && routeEnded) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        DrawRoute(&painter);
    }
    ui->MapLabel->setPixmap(QPixmap::fromImage(image));
}

double QMapRouter::zoom(double divisor)
{
    return zoomBy(ZoomTo, divisor);
}

double QMapRouter::zoomIn()
{
    return zoomBy(ZoomInStep, 0.0);
}

double QMapRouter::zoomOut()
{
    return zoomBy(ZoomOutStep, 0.0);
}

void QMapRouter::ZoomInSlot()
{
    zoomIn();
}

void QMapRouter::ZoomOutSlot()
{
    zoomOut();
}

double QMapRouter::zoomBy(ZoomStep step, double x)
{
    if (!active)
        return 0.0;
    if (step == ZoomInStep && zoomDivisor == 1.0)
        return 1.0;
    if (step == ZoomOutStep && zoomDivisor == 10.0)
        return 10.0;

    const QWidget *viewport = ui->ScrollArea->viewport();
    const QLabel *label = ui->MapLabel;
    keptLongitude = 0.0;
    keptLatitude = 0.0;
    double lon, lat;
    if (viewport->width() < label->width()) {
        MapToGeo(viewport->width() / 2 - label->x(), 0, lon, lat);
        keptLongitude = lon;
    }
    if (viewport->height() < label->height()) {
        MapToGeo(0, viewport->height() / 2 - label->y(), lon, lat);
        keptLatitude = lat;
    }

    if (step == ZoomTo)
        zoomDivisor = std::isfinite(x) ? std::max(x, 1.0) : 1.0;
    else if (step == ZoomInStep)
        zoomDivisor = zoomDivisor >= 2.0 ? zoomDivisor - 1.0 : 1.0;
    else
        zoomDivisor = zoomDivisor <= 9.0 ? zoomDivisor + 1.0 : 10.0;

    ShowComposite();
    // Let the label take its new size before scrolling to the kept centre.
    ui->ScrollArea->widget()->adjustSize();
    int cx, cy;
    MapFromGeo(keptLongitude, keptLatitude, cx, cy);
    ui->ScrollArea->ensureVisible(cx, cy, viewport->width() / 2, viewport->height() / 2);

    const QSize full = FullSize();
    emit ZoomingFactorChanged(int(full.width() / zoomDivisor), int(full.height() / zoomDivisor));
    return 1.0 / zoomDivisor;
}

void QMapRouter::ZoomToRect(QRect r)
{
    if (!active)
        return;
    const QSize full = FullSize();
    // An empty rectangle or an unknown map size fits nothing: full size.
    if (r.width() <= 0 || r.height() <= 0 || full.isEmpty()) {
        zoom(1.0);
        return;
    }
    zoom(std::min(double(full.height()) / r.height(), double(full.width()) / r.width()));
}

bool QMapRouter::event(QEvent *e)
{
    takeHandedOver(e);
    if (!active)
        return QFrame::event(e);
    switch (int(e->type())) {
    case QEvent::Show: StartComposition(); return QFrame::event(e);
    case MapRebuildStartEvent: emit StateIsChanged("Map rebuilding is running..."); return true;
    case MapRebuildDoneEvent:
        composite = static_cast<MapRebuildDoneEventData *>(e)->composite;
        ShowComposite();
        // The map shown before is let go (at full size the label's pixmap
        // shares its pixels too): when no other map shows it, its memory
        // goes back now.
        MapLayerCache::instance().purge();
        emit StateIsChanged("Ready");
        return true;
    case QEvent::ToolTip: {
        const QHelpEvent *help = static_cast<QHelpEvent *>(e);
        // The label sits in the scroll area's viewport, inside its frame.
        const QPoint at =
            help->pos() - ui->ScrollArea->pos() - ui->ScrollArea->viewport()->pos() - ui->MapLabel->pos();
        QString html;
        if (HopHitTest(at.x(), at.y(), html))
            QToolTip::showText(help->globalPos(), html);
        e->ignore();
        return false;
    }
    default: return QFrame::event(e);
    }
}

void QMapRouter::SetResolver(ASNResolver *resolver)
{
    ownSource.reset(resolver ? new ResolverRouteSource(resolver) : nullptr);
    routeSource = ownSource.get();
}

void QMapRouter::Log(const QString &text)
{
    if (logWriter)
        logWriter(3, text);
}
