/*
 * Holds the fixed text pieces of a KML document for a route: a header that opens the document and
 * defines four named styles, a camera view, point placemarks in three styles, one line placemark
 * for the path, and a footer. The pieces holding %1, %2 and %3 are QString::arg templates whose
 * placeholders the caller fills in. The header must come first and the footer last, because only
 * they open and close the kml and Document elements. Every piece in between becomes a child of
 * Document.
 */
#pragma once

// The fixed pieces of the KML document that the map exports its route as.

static const char *const KMLHeaderText = "<kml xmlns=\"http://earth.google.com/kml/2.1\">\n"
                                         "  <Document>\n"
                                         "    <name>rvtexport.kml</name>\n"
                                         "    <open>1</open>\n"
                                         "    <Style id=\"startPointStyle\">\n"
                                         "      <IconStyle>\n"
                                         "        <color>ff00ff00</color>\n"
                                         "        <colorMode>normal</colorMode>\n"
                                         "        <scale>1.1</scale>\n"
                                         "      </IconStyle>\n"
                                         "    </Style>\n"
                                         "    <Style id=\"midPointStyle\">\n"
                                         "      <IconStyle>\n"
                                         "        <color>ff0080ff</color>\n"
                                         "        <colorMode>normal</colorMode>\n"
                                         "        <scale>1.1</scale>\n"
                                         "      </IconStyle>\n"
                                         "    </Style>\n"
                                         "    <Style id=\"endPointStyle\">\n"
                                         "      <IconStyle>\n"
                                         "        <color>ffff0000</color>\n"
                                         "        <colorMode>normal</colorMode>\n"
                                         "        <scale>1.1</scale>\n"
                                         "      </IconStyle>\n"
                                         "    </Style>\n"
                                         "    <Style id=\"routeLineStyle\">\n"
                                         "      <LineStyle>\n"
                                         "        <color>ff0000ff</color>\n"
                                         "        <width>4</width>\n"
                                         "      </LineStyle>\n"
                                         "    </Style>\n";

// The placeholders follow KML's element names: %1 fills longitude and %2 latitude. Tilt and
// heading of 0 make the camera look straight down with north up, from a range fixed in the
// template.
static const char *const KMLLookAtText = "    <LookAt>\n"
                                         "      <longitude>%1</longitude>\n"
                                         "      <latitude>%2</latitude>\n"
                                         "      <altitudeMode>relativeToGround</altitudeMode>\n"
                                         "      <range>5000000</range>\n"
                                         "      <tilt>0</tilt>\n"
                                         "      <heading>0</heading>\n"
                                         "    </LookAt>\n";

// Builds one point placemark text per style by string-literal concatenation, so the argument must
// be a literal. Its value must equal a Style id in the header, since styleUrl refers to that id
// with a leading '#'. %1 is the description, placed in a CDATA section so markup in it reaches the
// viewer unescaped. %2 and %3 fill the coordinates, which KML reads as longitude then latitude,
// with no altitude.
#define KML_PLACEMARK(style)                                                                                 \
    "    <Placemark>\n"                                                                                      \
    "      <styleUrl>#" style "</styleUrl>\n"                                                                \
    "      <description>\n"                                                                                  \
    "        <![CDATA[\n"                                                                                    \
    "%1\n"                                                                                                   \
    "        ]]>\n"                                                                                          \
    "      </description>\n"                                                                                 \
    "      <Point>\n"                                                                                        \
    "        <coordinates>%2,%3</coordinates>\n"                                                             \
    "      </Point>\n"                                                                                       \
    "    </Placemark>\n"

// These are static in a header, so each source file that includes it gets its own internal-linkage
// copy of the three expanded texts.
static const char *const KMLPlacemarkStartPointText = KML_PLACEMARK("startPointStyle");
static const char *const KMLPlacemarkMidPointText = KML_PLACEMARK("midPointStyle");
static const char *const KMLPlacemarkEndPointText = KML_PLACEMARK("endPointStyle");
#undef KML_PLACEMARK

// A single line placemark for the whole route: %1 takes the node lines joined together, one
// KMLPathNodeText per point. With clampToGround the line is draped on the terrain, and tessellate
// lets it follow the ground between nodes.
static const char *const KMLPlacemarkPathText = "    <Placemark>\n"
                                                "      <name>Ruvanta Exported Path</name>\n"
                                                "      <styleUrl>#routeLineStyle</styleUrl>\n"
                                                "      <LineString>\n"
                                                "        <extrude>1</extrude>\n"
                                                "        <tessellate>1</tessellate>\n"
                                                "        <altitudeMode>clampToGround</altitudeMode>\n"
                                                "        <coordinates>\n"
                                                "%1\n"
                                                "        </coordinates>\n"
                                                "      </LineString>\n"
                                                "    </Placemark>\n";

// Closes the Document and kml elements that the header opened. Nothing checks the text placed
// between them, so each piece put there must be complete.
static const char *const KMLFootText = "  </Document>\n"
                                       "</kml>\n";

// One node of the path: longitude, latitude and a constant altitude. The trailing newline
// separates nodes inside the coordinates element, where KML accepts whitespace between tuples.
// Under clampToGround the altitude is ignored.
static const char *const KMLPathNodeText = "%1,%2,1000\n";
