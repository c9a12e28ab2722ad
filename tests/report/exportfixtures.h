/*
 * Turns short hop lists into report trees and measures rendered pictures for the export, print and
 * mail tests. fillTree adds one top-level row per Hop: a grey no-reply row when the address is
 * empty, otherwise a hop row with fixed latencies. Trace is fed through fillTree, and TraceCsv is
 * the CSV the writer must give back for it. darkPixels and colours inspect a rectangle clipped to
 * the image.
 */
#pragma once

// Report trees and picture checks shared by the export, print and mail tests.
#include "reporttreerowitem.h"
#include "reporttreevocabulary.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QTreeWidget>

// Twelve labels, the last one empty: that is the filler column, which NaturalHeader and the
// exported CSV leave out.
inline const QStringList ReportHeaders = {"Hop",          "IP Address",  "Hostname",    "ASN",
                                          "Network Name", "% Loss",      "Min Latency", "Latency",
                                          "Avg Latency",  "Max Latency", "Std Dev",     ""};
inline const QString NaturalHeader =
    "Hop,IP Address,Hostname,ASN,Network Name,% Loss,Min Latency,Latency,Avg Latency,Max Latency,Std Dev\n";

struct Hop {
    int hop;         // 0: a silent run
    QString address; // empty: a silent run from `hop`..`last`
    QString host;
    int asn;
    QString network;
    // Last TTL of a silent run. In TraceCsv the run 4..6 reads "TTLs 4 through 6", and a silent
    // row at the end reads "after TTL 8" whatever its last.
    int last;
};

inline void fillTree(QTreeWidget &tree, const QList<Hop> &hops)
{
    tree.setColumnCount(ReportColumnCount);
    tree.setHeaderLabels(ReportHeaders);
    for (const Hop &h : hops) {
        if (h.address.isEmpty()) {
            auto *row = new ReportTreeRowItem(&tree, NoReplyRowType, 1);
            row->SetupNoReplyHop(h.hop, h.last, QColor("#d0d0d0"), Qt::black);
            continue;
        }
        auto *row = new ReportTreeRowItem(&tree, HopRowType, 1);
        // The fixed numbers come back in CSV as 0.00,1.25,,2.50,3.75,0.50, with the Latency field
        // empty. An ASN of 666 is the only one that passes 1, and the HTML test finds that row
        // coloured #ffa000.
        row->SetupHop(h.hop, h.address, h.host, false, h.asn, h.network, 0.0, 1.25, 2.5, 3.75, 0.5,
                      h.asn == 666 ? 1 : 0, QColor(255, 160, 0), Qt::black);
    }
}

// A report with silent hops in the middle, a single silent hop and a silent
// end, like a trace towards a filtered target.
inline const QList<Hop> Trace = {
    {1, "192.168.1.1", "gw.home", 0, "", 0},
    {2, "", "", 0, "", 2},
    {3, "100.64.0.1", "cgn.isp.example", 64500, "ISP-NET", 0},
    {4, "", "", 0, "", 6},
    {7, "62.115.42.118", "core1.example", 1299, "TELIA", 0},
    {8, "", "", 0, "", 30},
};

inline const QString TraceCsv =
    NaturalHeader + "1,192.168.1.1,gw.home,,,0.00,1.25,,2.50,3.75,0.50\n"
                    "No reply packets received from TTL 2,,,,,,,,,,\n"
                    "3,100.64.0.1,cgn.isp.example,64500,ISP-NET,0.00,1.25,,2.50,3.75,0.50\n"
                    "No reply packets received from TTLs 4 through 6,,,,,,,,,,\n"
                    "7,62.115.42.118,core1.example,1299,TELIA,0.00,1.25,,2.50,3.75,0.50\n"
                    "No reply packets received after TTL 8.  You may try changing settings,,,,,,,,,,\n";

// Counts pixels with a grey level under 128. An area entirely outside the image counts 0.
inline int darkPixels(const QImage &image, const QRect &area)
{
    int dark = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++dark;
    return dark;
}

// Samples every second pixel in each direction, so the result can be lower than the true number of
// distinct colours, but never higher.
inline int colours(const QImage &image, const QRect &area)
{
    QSet<QRgb> seen;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            seen.insert(image.pixel(x, y));
    return seen.size();
}
