#include "logfeed.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

LogFeed::LogFeed(QTextEdit *view) : QObject(view), m_view(view)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(BatchMs);
    connect(&m_timer, &QTimer::timeout, this, &LogFeed::nextBatch);
    view->installEventFilter(this);
    // A view at its bottom stays there as its text grows, also when the
    // text is laid out bit by bit after the view is shown again.
    QScrollBar *bar = view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this]() { m_following = atBottom(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this]() {
        if (m_following)
            scrollToBottom();
    });
}

void LogFeed::append(const QString &text)
{
    m_pending.append(text);
    if (!m_timer.isActive())
        m_timer.start();
}

void LogFeed::flush()
{
    m_timer.stop();
    m_ended.reset();
    put({m_pending, m_clearing});
    m_pending.clear();
    m_clearing = false;
}

void LogFeed::clear()
{
    // What the view lacks of the trace that ended; nothing when it shows
    // that trace whole already.
    if (m_clearing || !m_pending.isEmpty())
        m_ended = Batch{m_pending, m_clearing};
    m_pending.clear();
    m_clearing = true;
    if (!m_timer.isActive())
        m_timer.start();
}

void LogFeed::nextBatch()
{
    if (!m_ended) {
        flush();
        return;
    }
    put(*m_ended);
    m_ended.reset();
    // The trace that ended stays whole in view for a batch's time; then the
    // new trace's lines replace it, also none (a trace stopped before its
    // first line shows an empty log, as an export of it is).
    m_timer.start();
}

void LogFeed::put(const Batch &batch)
{
    // The document alone: clearing the view would also scroll it to its
    // cursor at the top, and a hidden view, whose range is not updated,
    // would take that for the user scrolling up and stop following.
    if (batch.replaces)
        m_view->document()->clear();
    if (batch.lines.isEmpty())
        return;
    if (!m_view->isVisible())
        suspendLayout();
    insert(batch.lines);
}

void LogFeed::insert(const QStringList &paragraphs)
{
    QTextDocument *document = m_view->document();
    // An empty paragraph at the start of an empty document adds nothing:
    // the first paragraph of a document has no break before it.
    qsizetype first = 0;
    if (document->isEmpty()) {
        while (first < paragraphs.size() && paragraphs[first].isEmpty())
            ++first;
        if (first == paragraphs.size())
            return;
    }
    QTextCursor cursor(document);
    // Inside an edit block the cursor moves without asking the layout where
    // it stands, and the document is laid out once, at its end.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // A line break in the text starts a new paragraph with the same plain formats.
    cursor.insertText(paragraphs.mid(first).join(QLatin1Char('\n')), QTextCharFormat());
    cursor.endEditBlock();
}

bool LogFeed::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Hide)
            suspendLayout();
        else if (event->type() == QEvent::Show)
            resumeLayout();
    }
    return QObject::eventFilter(watched, event);
}

// The document layout does no work while the page size is null; the view
// sets the page size again when its width changes, and so does resuming.
void LogFeed::suspendLayout()
{
    QTextDocument *document = m_view->document();
    if (m_suspended || document->pageSize().isNull())
        return;
    m_pageSize = document->pageSize();
    m_suspended = true;
    document->setPageSize(QSizeF(0, 0));
}

void LogFeed::resumeLayout()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    QTextDocument *document = m_view->document();
    // A view resized while hidden has set its new width already.
    if (document->pageSize().isNull())
        document->setPageSize(m_pageSize);
}

bool LogFeed::atBottom() const
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void LogFeed::scrollToBottom()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}
