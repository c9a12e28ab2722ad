#pragma once

enum CitiesLevel {
    CapitalCities = 0,
    Cities3M = 1,
    Cities1M = 2,
    Cities250K = 3,
    Cities75K = 4,
    AllCities = 5
};

// The layer switches of the map. A copy travels with every rebuild request,
// so the composition thread never reads the widget's own flags.
struct MapLayers {
    bool cities = true;
    CitiesLevel citiesLevel = CapitalCities;
    bool countryNames = true;
    bool stateNames = false;
    bool roads = false;
};

// What a rebuild request asks for: the cities layer (a change of the cities
// level), or the whole map.
enum RebuildKind { CitiesRebuild = 1, MapRebuild = 2 };
