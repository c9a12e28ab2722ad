// libFuzzer target for the version rule. Any pair of lines: "newer" only
// when line 1 is "major.minor" in ASCII digits. Versions written from the
// input's numbers: the rule agrees with a plain comparison.
#include "versionchecker.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace
{

// Aborts the process, so that libFuzzer reports a failed expectation as a crash together with its
// input.
void check(bool condition)
{
    if (!condition)
        abort();
}

// Accepts trimmed text that has a dot neither first nor last and ASCII digits everywhere else; a
// second dot fails the digit test, so "1.2\n" passes while "1.2.3" and ".5" do not.
bool isVersionLine(const QString &text)
{
    const QString line = text.trimmed();
    const int dot = line.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == line.size() - 1)
        return false;
    for (int i = 0; i < line.size(); ++i)
        if (i != dot && (line[i] < QLatin1Char('0') || line[i] > QLatin1Char('9')))
            return false;
    return true;
}

void roundTrip(const uint8_t *data, size_t size)
{
    if (size < 6)
        return;
    // The majors span 0 to 4, the minors 0 to 11 and the builds 0 to 399, taken from the third and
    // fourth bytes.
    const unsigned major = data[0] % 5, minor = data[1] % 12;
    const unsigned long build = unsigned(data[2] << 8 | data[3]) % 400;
    const bool withBuild = data[4] & 1;
    // With no build line, the rule is expected to compare a build of 0.
    const unsigned long effectiveBuild = withBuild ? build : 0;
    // The expected answer decides by major, then by minor, then by build against buildnumber.
    const bool newer = major != majorversion   ? major > majorversion
                       : minor != minorversion ? minor > minorversion
                                               : effectiveBuild > unsigned(buildnumber);
    const QString verstr = QStringLiteral("%1.%2\n").arg(major).arg(minor);
    const QString buildText = withBuild ? QStringLiteral("%1\n").arg(build) : QString();
    check(isNewerVersion(verstr, buildText) == newer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const int cut = text.indexOf(QLatin1Char('\n'));
    // The first line keeps its newline, and everything after that line is the build text.
    const QString verstr = cut < 0 ? text : text.left(cut + 1);
    const QString build = cut < 0 ? QString() : text.mid(cut + 1);
    // Only one direction is checked: a "newer" answer requires the first line to be a version
    // line.
    if (isNewerVersion(verstr, build))
        check(isVersionLine(verstr));
    roundTrip(data, size);
    return 0;
}
