// Report frame: the Geo tab, its layer and zoom controls, the attribution and the route on the map.
#include "reporttabsframe.h"

#include <QColor>

void ReportTabsFrame::MapStateIsChanged(QString) {}

void ReportTabsFrame::AfterMapZoom(int, int) {}

void ReportTabsFrame::on_cb_Roads_toggled(bool) {}

void ReportTabsFrame::on_cb_StateNames_toggled(bool) {}

void ReportTabsFrame::on_cb_CountryNames_toggled(bool) {}

void ReportTabsFrame::on_comboBox_currentIndexChanged(int) {}

void ReportTabsFrame::SetGeoDS(bool) {}

void ReportTabsFrame::internalSetGeoDS(bool) {}

void ReportTabsFrame::ToggleGeolocationTab(bool) {}

void ReportTabsFrame::PlaceRouteToMap() {}

QColor ReportTabsFrame::ReadGraphColor()
{
    return QColor(0, 255, 0);
}
