#pragma once

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QTimer>

#include <optional>

class QTextEdit;

// Feeds log lines into a text view, each as a paragraph of plain text (log
// lines carry names and replies from the network, which must never become
// markup or links). A continuous trace logs dozens of lines a second, and
// putting each into the document, laying it out and painting the view for
// it cost far more than the trace itself:
//  - lines gather and go into the document together, one edit at most a
//    batch's time after the first of them, so the view is laid out and
//    repainted per batch;
//  - while the view is hidden (another tab shown, the window minimised),
//    its document is not laid out at all; it is laid out once, when the
//    view is shown again.
// A reader of the document (exports, printing, trimming, the end of a
// trace) calls flush() first; the document then holds every line appended
// since the last clear(), in order.
class LogFeed : public QObject
{
public:
    // How long a line may wait for the lines after it. A second: during a
    // Run of short traces the view takes one edit a second, the last trace
    // that ended, however many ended meanwhile.
    static constexpr int BatchMs = 1000;

    explicit LogFeed(QTextEdit *view);

    QTextEdit *view() const { return m_view; }

    // Appends `text` as a paragraph of its own (a text with line breaks
    // makes one paragraph per line). A view at its bottom stays there.
    void append(const QString &text);
    // Puts the current trace's lines still waiting into the document (in
    // place of the last trace's after a clear()).
    void flush();
    // Starts the log of a new trace. A log cleared for a new trace keeps
    // showing the last trace, whole: the next batch puts in that trace's
    // lines still waiting, and the new trace's lines replace it a batch
    // later.
    void clear();
    // Lines of the current trace waiting for a batch.
    int pendingCount() const { return int(m_pending.size()); }
    // The new trace's lines empty the view when they go in.
    bool isClearing() const { return m_clearing; }
    // The document is laid out (false while the view is hidden).
    bool isLaidOut() const { return !m_suspended; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lines on their way into the view.
    struct Batch {
        QStringList lines;
        bool replaces = false; // the view is emptied before they go in
    };

    void nextBatch();
    void put(const Batch &batch);
    void insert(const QStringList &paragraphs);
    void suspendLayout();
    void resumeLayout();
    bool atBottom() const;
    void scrollToBottom();

    QTextEdit *m_view;
    QStringList m_pending;        // of the current trace
    std::optional<Batch> m_ended; // the rest of the trace that ended, shown with the next batch
    QTimer m_timer;
    bool m_suspended = false;
    bool m_clearing = false; // the current trace's lines empty the view first
    QSizeF m_pageSize;       // the document's page size before it was suspended
    bool m_following = true; // the view is at its bottom
};
