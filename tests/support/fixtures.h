// Fixture files of the shared test library (tests/support/fixtures/).
#pragma once

#include <string>

// The folder that holds the fixtures, ending in "/".
std::string fixturesDir();
// The bytes of a fixture, by its path below the folder ("whois/cymru.txt");
// empty when it cannot be read.
std::string readFixture(const std::string &path);
