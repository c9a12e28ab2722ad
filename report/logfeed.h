#pragma once

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QTimer>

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
// trace) calls flush() first; the document then holds every line appended,
// in order.
class LogFeed : public QObject
{
public:
    // How long a line may wait for the lines after it. A second: during a
    // Run of short traces the log of a trace cleared before its batch went
    // in is never laid out at all.
    static constexpr int BatchMs = 1000;

    explicit LogFeed(QTextEdit *view);

    QTextEdit *view() const { return m_view; }

    // Appends `text` as a paragraph of its own (a text with line breaks
    // makes one paragraph per line). A view at its bottom stays there.
    void append(const QString &text);
    // Puts the lines still waiting into the document.
    void flush();
    // Forgets the lines still waiting and empties the view with the next
    // batch: a log cleared for a new trace shows the last one until the new
    // one's first lines replace it, rather than nothing for a batch's time.
    void clear();
    // Lines waiting for the next batch.
    int pendingCount() const { return int(m_pending.size()); }
    // The next batch empties the view first.
    bool isClearing() const { return m_clearing; }
    // The document is laid out (false while the view is hidden).
    bool isLaidOut() const { return !m_suspended; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void insert(const QStringList &paragraphs);
    void suspendLayout();
    void resumeLayout();
    bool atBottom() const;
    void scrollToBottom();

    QTextEdit *m_view;
    QStringList m_pending;
    QTimer m_timer;
    bool m_suspended = false;
    bool m_clearing = false; // the next batch empties the view first
    QSizeF m_pageSize;       // the document's page size before it was suspended
    bool m_following = true; // the view is at its bottom
};
