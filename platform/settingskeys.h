#pragma once

// Every value the application keeps between runs, with the default each
// reader passes. The store is the toolkit's QSettings under the application
// identity below; no QSettings object is kept: each operation makes its own
// on the stack and lets it go.

#include <QByteArray>
#include <QColor>

class QSettings;

namespace SettingsKeys
{

inline constexpr const char *OrganizationName = "QUINTAR";
inline constexpr const char *OrganizationDomain = "ruvanta.org";
inline constexpr const char *ApplicationName = "Ruvanta";

// An int (or 0/1 flag) key with the default most readers pass; a reader that
// passes another default says so where it reads.
struct IntKey {
    const char *name;
    int fallback;
};

// A colour stored as three ints under name + "/r", "/g" and "/b".
struct ColorKey {
    const char *name;
    int r, g, b;
    QColor fallback() const { return QColor(r, g, b); }
};

// General: window and application behaviour. The INI store writes a group
// named "general" in any case as [%General] and a new process reads it back
// as "General", so the group is spelled that way to survive a restart (and
// files written with the lower-case name still read back).
inline constexpr IntKey UtcTime{"General/utctime", 1};
// readprefs passes 0; the first activation and the preferences pass 1.
inline constexpr IntKey AdvProbeDisabled{"General/advoppdisable", 0};
inline constexpr IntKey AdvTracingDisabled{"General/advoptdisable", 0};
inline constexpr int AdvDisabledPanelDefault = 1;
inline constexpr IntKey UpdateCheckDisabled{"General/chkupddisable", 0};
inline constexpr IntKey LogLevel{"General/loglevel", 0};
inline constexpr int LogLevelMin = 0;
inline constexpr int LogLevelMax = 10;
inline constexpr const char *Geometry = "General/geometry";
inline constexpr const char *Layout = "General/layout";
inline constexpr IntKey ToolbarTextVisible{"General/tbtextvisible", 1};
inline constexpr IntKey StandardPanelState{"General/stdoptstate", 1};
inline constexpr IntKey AdvProbePanelState{"General/advoppstate", 1};
inline constexpr IntKey AdvTracingPanelState{"General/advoptstate", 1};

// ports: the option panel's defaults; the preferences read the UDP target
// port with 53 until the preferences are saved once.
inline constexpr IntKey TcpSourcePort{"ports/tcp/source", 53};
inline constexpr IntKey TcpRandomSource{"ports/tcp/randomsrc", 0};
inline constexpr IntKey TcpDestinationPort{"ports/tcp/destination", 80};
inline constexpr IntKey UdpSourcePort{"ports/udp/source", 53};
inline constexpr IntKey UdpRandomSource{"ports/udp/randomsrc", 0};
inline constexpr IntKey UdpDestinationPort{"ports/udp/destination", 80};
inline constexpr int UdpDestinationPreferencesDefault = 53;

// inspectors: the option panels
inline constexpr IntKey Protocol{"inspectors/standard/protocol", 0}; // 0 ICMP, 1 TCP, 2 NAT-friendly TCP, 3 UDP
inline constexpr IntKey TracingMode{"inspectors/standard/tmode", 0}; // 0 default, 1 adaptive, 2 FIN only
inline constexpr IntKey SmartLength{"inspectors/pdetails/smartlength", 1};
inline constexpr IntKey PacketLength{"inspectors/pdetails/lengthval", 64};
inline constexpr IntKey Lifetime{"inspectors/pdetails/lifetime", 800};
inline constexpr IntKey TypeOfService{"inspectors/pdetails/tos", 0};
inline constexpr IntKey MaxTtl{"inspectors/pdetails/maxttl", 30};
inline constexpr IntKey RandomIsn{"inspectors/pdetails/randisn", 1};
inline constexpr IntKey InitialSequence{"inspectors/pdetails/isnval", 1};
inline constexpr IntKey WorkAheadLimit{"inspectors/tdetails/walimit", 5};
inline constexpr IntKey MinScatter{"inspectors/tdetails/scatter", 20};
inline constexpr IntKey MinProbes{"inspectors/tdetails/minprobes", 2};
inline constexpr IntKey MaxProbes{"inspectors/tdetails/maxprobes", 10};
inline constexpr IntKey StopOnIcmp{"inspectors/tdetails/stoponicmp", 1};

// charts: the chart controls of the report frame
inline constexpr IntKey ChartLabels{"charts/showlabels", 0};
inline constexpr IntKey ChartKind{"charts/kindofchart", 0}; // 0 stairs, 1 bars, 2 candles
inline constexpr IntKey ChartMirrored{"charts/mirrored", 0};

// display: colours of the charts and of the path anomalies
inline constexpr ColorKey PrimaryGraphColor{"display/primgraph", 0, 255, 0};
inline constexpr ColorKey NeglectedColor{"display/neglected", 255, 0, 0};
inline constexpr ColorKey InspectingFirewallColor{"display/inspfirewall", 0, 255, 0};
inline constexpr ColorKey FilteringFirewallColor{"display/filtfirewall", 0, 0, 255};
inline constexpr ColorKey BsdBugColor{"display/bcdbug", 100, 0, 100};

// datasources and geo
// 1 Nedrik, 2 Cymru, else RIPE RIS. An empty store gets RIS: Nedrik's
// registry has no public server, so a new install would show no AS numbers.
inline constexpr IntKey AsnSource{"datasources/asn", 0};
inline constexpr IntKey GeoEnabled{"geo/enabled", 1};
inline constexpr IntKey GeoSource{"geo/datasource", 1}; // 1 Nedrik, 0 CAIDA

// A value that is not a number reads as 0, as QVariant::toInt gives it.
int readInt(const QSettings &settings, const IntKey &key);
int readInt(const QSettings &settings, const IntKey &key, int fallback);
// Any non-zero value counts as set.
bool readFlag(const QSettings &settings, const IntKey &key);
bool readFlag(const QSettings &settings, const IntKey &key, int fallback);
void writeInt(QSettings &settings, const IntKey &key, int value);
void writeFlag(QSettings &settings, const IntKey &key, bool on);

// The file log's threshold, limited to LogLevelMin..LogLevelMax.
int readLogLevel(const QSettings &settings);

// Each component limited to 0..255, so a stored 300 is full intensity and
// never wraps into another colour.
QColor readColor(const QSettings &settings, const ColorKey &key);
void writeColor(QSettings &settings, const ColorKey &key, const QColor &color);

QByteArray readBytes(const QSettings &settings, const char *key);

} // namespace SettingsKeys
