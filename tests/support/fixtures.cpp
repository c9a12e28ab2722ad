/*
 * Resolves fixture paths against a folder fixed at build time and reads each file whole, in binary
 * mode, so bytes pass unchanged.
 */
#include "fixtures.h"

#include <fstream>
#include <sstream>

std::string fixturesDir()
{
    return RUVANTA_FIXTURES_DIR "/";
}

std::string readFixture(const std::string &path)
{
    std::ifstream file(fixturesDir() + path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
