#pragma once

// The Mercator projection of the map layer images. Both the map widget and
// the layer image generator (tools/mapgen) use it, so a point projected here
// falls on the same pixel of the images that it was drawn on.

#include <cmath>

namespace MapProjection
{

// Full-size pixels per unit of ln(tan(pi/4 + lat/2)); negative because image
// y grows southwards.
constexpr double LatitudeScalingFactor = -807.3626654;
constexpr double PixelsPerDegree = 212.0 / 15.0;
constexpr double ZeroLongitudeX = 2392.0;
constexpr double ZeroLatitudeY = 2310.0;

// Size of every layer image; the zoom limits and the fitting of the map to
// its view rely on it.
constexpr int FullWidth = 5098;
constexpr int FullHeight = 3308;

// Full-size pixel coordinates, as real numbers.
inline double ProjectX(double longitude)
{
    return longitude * PixelsPerDegree + ZeroLongitudeX;
}

inline double ProjectY(double latitude)
{
    return std::log(std::tan(M_PI * latitude / 360.0 + M_PI / 4.0)) * LatitudeScalingFactor + ZeroLatitudeY;
}

inline double UnprojectLongitude(double x)
{
    return (x - ZeroLongitudeX) / PixelsPerDegree;
}

inline double UnprojectLatitude(double y)
{
    return (std::atan(std::exp((y - ZeroLatitudeY) / LatitudeScalingFactor)) - M_PI / 4.0) * 360.0 / M_PI;
}

// The images span these longitudes: shapes east of 180 degrees are drawn a
// second time shifted by 360 degrees.
inline double WestLongitude()
{
    return UnprojectLongitude(0.0);
}

inline double EastLongitude()
{
    return UnprojectLongitude(FullWidth);
}

} // namespace MapProjection
