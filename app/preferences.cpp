/*
 * Moves the preferences between the default QSettings store and a Preferences value through the
 * SettingsKeys read and write helpers. load builds a fresh value key by key, and save writes every
 * field back and flushes. Three flags are kept in the store as "disabled" and are inverted on the
 * way in and out. The ASN source is read as a number but written as a flag.
 */
#include "preferences.h"

#include "settingskeys.h"

#include <QSettings>

using namespace SettingsKeys;

Preferences Preferences::load()
{
    const QSettings settings;
    Preferences p;
    p.utcTime = readFlag(settings, UtcTime);
    // An absent key takes AdvDisabledPanelDefault before the inversion, so the panel's state shown
    // by default is the negation of that default.
    p.advancedProbeOptions = !readFlag(settings, AdvProbeDisabled, AdvDisabledPanelDefault);
    p.advancedTracingOptions = !readFlag(settings, AdvTracingDisabled, AdvDisabledPanelDefault);
    p.updateCheckAtStartup = !readFlag(settings, UpdateCheckDisabled);
    // The spin box would limit it anyway; the copy holds what it shows.
    p.logLevel = readLogLevel(settings);
    p.tcpSourcePort = readInt(settings, TcpSourcePort);
    p.tcpRandomSource = readFlag(settings, TcpRandomSource);
    p.tcpDestinationPort = readInt(settings, TcpDestinationPort);
    p.udpSourcePort = readInt(settings, UdpSourcePort);
    p.udpRandomSource = readFlag(settings, UdpRandomSource);
    p.udpDestinationPort = readInt(settings, UdpDestinationPort, UdpDestinationPreferencesDefault);
    // Any nonzero stored number counts as true. A stored 2 therefore loads as true, and the next
    // save replaces it through writeFlag.
    p.asnFromNedrik = readInt(settings, AsnSource) != 0;
    p.primaryGraph = readColor(settings, PrimaryGraphColor);
    p.neglected = readColor(settings, NeglectedColor);
    p.inspectingFirewall = readColor(settings, InspectingFirewallColor);
    p.filteringFirewall = readColor(settings, FilteringFirewallColor);
    p.bsdBug = readColor(settings, BsdBugColor);
    p.geoEnabled = readFlag(settings, GeoEnabled);
    p.geoFromNedrik = readFlag(settings, GeoSource);
    return p;
}

void Preferences::save() const
{
    QSettings settings;
    writeFlag(settings, GeoEnabled, geoEnabled);
    writeFlag(settings, GeoSource, geoFromNedrik);
    writeFlag(settings, UtcTime, utcTime);
    writeFlag(settings, AdvProbeDisabled, !advancedProbeOptions);
    writeFlag(settings, AdvTracingDisabled, !advancedTracingOptions);
    writeFlag(settings, UpdateCheckDisabled, !updateCheckAtStartup);
    writeInt(settings, LogLevel, logLevel);
    writeInt(settings, TcpSourcePort, tcpSourcePort);
    writeFlag(settings, TcpRandomSource, tcpRandomSource);
    writeInt(settings, TcpDestinationPort, tcpDestinationPort);
    writeInt(settings, UdpSourcePort, udpSourcePort);
    writeFlag(settings, UdpRandomSource, udpRandomSource);
    writeInt(settings, UdpDestinationPort, udpDestinationPort);
    writeFlag(settings, AsnSource, asnFromNedrik);
    writeColor(settings, PrimaryGraphColor, primaryGraph);
    writeColor(settings, NeglectedColor, neglected);
    writeColor(settings, InspectingFirewallColor, inspectingFirewall);
    writeColor(settings, FilteringFirewallColor, filteringFirewall);
    writeColor(settings, BsdBugColor, bsdBug);
    // Flushing here puts the new values in storage before savesettings announces the change.
    settings.sync();
}
