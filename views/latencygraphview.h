#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QPoint>
#include <QTimer>

// The per-hop latency chart over the report tree's model: one column per
// top-level row, drawn as stairs, bars or candles, on the widget or on any
// other painter (export image, printer). It keeps no data of its own, only
// measurements derived from the rows.
class LatencyGraphView : public QAbstractItemView
{
    Q_OBJECT
public:
    enum GraphStyle { StairsStyle = 0, BarStyle = 1, CandlesStyle = 2 };

    explicit LatencyGraphView(QWidget *parent = nullptr);

    void setGraphStyle(int style);
    int graphStyle() const { return style; }
    void setMirrored(bool on);
    bool isMirrored() const { return mirrored; }
    bool isMirroredForBars() const { return mirroredForBars; }
    void setLabelsVisible(bool on);
    void setIpVisible(bool on);
    void setLatencyVisible(bool on);
    void setMargin(int margin);
    int margin() const { return marginWidth; }
    void setBarsColor(const QColor &color);
    QColor barsColor() const { return barColor; }
    void setLevelColor(int index, const QColor &color);
    void setLevelBound(int index, double bound);
    void setLevelBounds(double first, double second);

    // Fill of the anomaly strip under hops without reply; the preferences write it.
    QColor noReplyColor;

    void DrawOn(QPainter &p);
    void CheckRowForUpdatingOfData(int row);

    // Geometry on any rectangle (the viewport, or a painter's viewport).
    QRect lgv_internal_visualRect(const QRect &r, const QModelIndex &index) const;
    QModelIndex lgv_internal_indexAt(const QRect &r, const QPoint &point) const;
    int lgv_LatencyToDeviceCoord(const QRect &r, double v) const;

    // Measurements, for the exports and the tests; up to date with the model.
    int measuredRowCount() const { return measurePending(), rowCount; }
    double valueRangeMin() const { return measurePending(), rangeMin; }
    double valueRangeMax() const { return measurePending(), rangeMax; }
    double scaleMaximum() const { return scaleMax; }
    int latencyAxisWidth() const { return measurePending(), axisWidth; }
    int hopLabelWidth() const { return measurePending(), labelWidth; }

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void setModel(QAbstractItemModel *model) override;
    void reset() override;

public slots:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void turnonBarStyle(bool on);
    void turnonStairsStyle(bool on);
    void turnonCandlesStyle(bool on);
    void turnonLabels(bool on);
    void turnonMirrored(bool on);
    void rowsRemoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    // The layout shared by drawing and hit tests, from a rectangle W x H.
    struct Geometry {
        int W, H;
        int A;  // latency axis width
        int L;  // hop label strip height
        int m;  // margin
        int N;  // rows
        int C;  // column width; below 1 when the rows do not fit
        int P;  // plot height
        int Pp; // half plot height when mirrored, else P
    };
    struct Marker {
        QPoint point;
        int bottom = 0;
        int top = 0;
    };

    Geometry geometryFor(const QRect &r) const;
    void fullMeasurement();
    void measureLater();
    void measurePending() const;
    int valueColumn() const;
    QModelIndex rowIndex(int row, int column) const;
    double cellValue(int row, int column) const;
    bool rowHasAddress(int row) const;
    void silentRange(int row, int &first, int &last) const;
    QString paddedNumber(int n) const;

    void drawGrid(QPainter &p);
    void drawColumn(QPainter &p, const Geometry &g, int column, bool &lineBroken, bool &anyMarker,
                    QPoint &previousPoint);
    void DrawPoint(QPainter &p, QPoint point, int bottom, int top, bool join);

    Marker previousMarker;
    QColor barColor;
    QColor levelColors[3];
    double levelBounds[2];
    int axisWidth = 0;
    int labelWidth = 0;
    int rowCount = 0;
    int marginWidth;
    int spaceWidth;
    int fontHeight;
    int style = BarStyle;
    double rangeMin = 1.0, rangeMax = 0.0; // empty while min > max
    double scaleMax = 1.0;                 // ms at the top of the plot, set by each grid drawing
    bool valueLabels = false;
    bool hopLabels = true;
    bool latencyAxis = true;
    bool mirrored = false;
    bool mirroredForBars = false;
    // Changes to the model come in bursts (a report rebuilt cell by cell, a
    // burst of lookup answers): they are measured once, on the next turn of
    // the event loop or when something reads a measurement first.
    bool measureDue = false;
    QTimer measureTimer;
};
