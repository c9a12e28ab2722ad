// Report frame: the Geo tab, its layer and zoom controls, the attribution and the route on the map.
#include "reporttabsframe.h"

#include "mapglue.h"
#include "qmaprouter.h"
#include "settingskeys.h"
#include "ui_reporttabsframe.h"

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QSettings>

namespace
{

QString attributionText(bool nedrik)
{
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"><tr><td width=\"180\" "
                          "align=\"center\" bgcolor=\"white\"><b><font color=\"blue\">Geocoding courtesy of "
                          "%1</font></b></td></tr></table>")
        .arg(nedrik ? QStringLiteral("Nedrik") : QStringLiteral("CAIDA"));
}

} // namespace

void ReportTabsFrame::MapStateIsChanged(QString message)
{
    mapState = message;
    ui->StatusTextLabel->setText(MapGlue::statusLine(mapState, mapNote));
}

void ReportTabsFrame::ShowRouteNote(const QString &note)
{
    if (note == mapNote)
        return;
    mapNote = note;
    ui->StatusTextLabel->setText(MapGlue::statusLine(mapState, mapNote));
}

void ReportTabsFrame::AfterMapZoom(int newW, int)
{
    const MapGlue::ZoomButtons buttons = MapGlue::zoomButtons(newW);
    ui->tb_ZoomIn->setEnabled(buttons.zoomIn);
    ui->tb_ZoomOut->setEnabled(buttons.zoomOut);
}

void ReportTabsFrame::on_cb_Roads_toggled(bool on)
{
    ui->MapFrame->setRoadsVisible(on);
}

void ReportTabsFrame::on_cb_StateNames_toggled(bool on)
{
    ui->MapFrame->setStateNamesVisible(on);
}

void ReportTabsFrame::on_cb_CountryNames_toggled(bool on)
{
    ui->MapFrame->setCountryNamesVisible(on);
}

void ReportTabsFrame::on_comboBox_currentIndexChanged(int index)
{
    const MapGlue::CitiesChoice choice = MapGlue::citiesChoice(index);
    if (choice.setLevel)
        ui->MapFrame->setCitiesLevel(choice.level);
    ui->MapFrame->setCitiesVisible(choice.visible);
}

void ReportTabsFrame::SetGeoDS(bool nedrik)
{
    geoSource = nedrik;
}

void ReportTabsFrame::internalSetGeoDS(bool nedrik)
{
    if (attributionLabel) {
        attributionLabel->setText(attributionText(nedrik));
        // The credit must be read whole: the label grows when the window's
        // font is larger than the line was drawn for.
        attributionLabel->resize(attributionLabel->sizeHint().expandedTo(QSize(250, 20)));
    }
    sourceShown = nedrik;
}

void ReportTabsFrame::ToggleGeolocationTab(bool on)
{
    const bool isOff = ui->DisabledMapLabel->isVisibleTo(ui->GeoTab);
    if (on != isOff)
        return;
    if (!on) {
        ui->MapFrame->ToggleGeoActive(false);
        ShowRouteNote(QString());
        if (ui->ReportTabs->currentIndex() == 3)
            ui->ReportTabs->setCurrentIndex(0);
        ui->DisabledMapLabel->show();
        ui->MapToolbar->hide();
        ui->MapFrame->hide();
        ui->StatusFrame->hide();
        return;
    }
    // The map's own defaults at activation; it is still inactive, so these
    // reach none of its setters.
    ui->comboBox->setCurrentIndex(1);
    ui->cb_CountryNames->setChecked(true);
    ui->cb_StateNames->setChecked(false);
    ui->cb_Roads->setChecked(false);
    ui->MapToolbar->show();
    ui->MapFrame->show();
    ui->StatusFrame->show();
    ui->DisabledMapLabel->hide();
    ui->MapFrame->ToggleGeoActive(true);
    ui->MapFrame->ZoomToRect(MapGlue::fittedRect(ui->TraceReportTree->geometry()));
}

bool ReportTabsFrame::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == ui->GeoTab && e->type() == QEvent::Resize)
        mapFitTimer->start();
    return QFrame::eventFilter(watched, e);
}

void ReportTabsFrame::FitMapToTab()
{
    QMapRouter *map = ui->MapFrame;
    if (!map->isActive() || mapZoomedByHand || !map->isVisible())
        return;
    // The whole map in the frame it is shown in, inside the scroll area's border.
    map->ZoomToRect(map->contentsRect().adjusted(0, 0, -4, -4));
}

void ReportTabsFrame::PlaceRouteToMap()
{
    internalSetGeoDS(geoSource);
    QMapRouter *map = ui->MapFrame;
    const QVector<MapGlue::RoutePoint> points = MapGlue::routePoints(ui->TraceReportTree);
    for (const MapGlue::RoutePoint &p : points) {
        switch (p.type) {
        case StartRoutePoint: map->BeginRoute(p.hop, p.ip, p.host, p.asn); break;
        case EndRoutePoint: map->EndRoute(p.hop, p.ip, p.host, p.asn); break;
        default: map->AddRoutePoint(p.hop, p.ip, p.host, p.asn); break;
        }
    }
    // Said for each trace that ends, so a continuous Run keeps it while its
    // traces go on finding nothing to place, and drops it once one does.
    ShowRouteNote(map->isActive() ? MapGlue::routeNote(points) : QString());
}

QColor ReportTabsFrame::ReadGraphColor()
{
    // Through the one reader of colours: a stored component out of 0..255
    // would otherwise give an invalid colour to the charts.
    return SettingsKeys::readColor(QSettings(), SettingsKeys::PrimaryGraphColor);
}
