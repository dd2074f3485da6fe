#include "ui/composer/RequestEditor.h"

#include "ui/style/ScrollIndicator.h"
#include "ui/style/Theme.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

RequestEditor::RequestEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Past eight lines the text scrolls, with the thin indicator of every scrolling area.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollIndicator::apply(verticalScrollBar());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setFont(Theme::font(14));
    document()->setDocumentMargin(0);
    // The line starts 5 points in, where the placeholder starts.
    setViewportMargins(5, 0, 0, 0);
    // The composer takes every drop, so that a dropped file is attached and
    // never pasted as its path.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    // No fill of its own: the composer's colour shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::label());
    setPalette(palette);
    setAccessibleName(QStringLiteral("任务描述"));
    connect(document(), &QTextDocument::contentsChanged, this, &RequestEditor::followLines);
}

RequestEditor::Lines RequestEditor::measureLines() const
{
    // Laid out here rather than read from the document: the editor lays out
    // only the blocks in view, and an editor one line high has one in view.
    const qreal width = qMax(1, viewport()->width());
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const int limit = maximumLines + 1;
    Lines lines;
    for (QTextBlock block = document()->begin(); block.isValid() && lines.count < limit; block = block.next()) {
        QString text = block.text();
        if (const QTextLayout *shown = block.layout(); shown && !shown->preeditAreaText().isEmpty())
            text.insert(shown->preeditAreaPosition(), shown->preeditAreaText());
        QTextLayout layout(text, font());
        layout.setTextOption(option);
        layout.beginLayout();
        while (lines.count < limit) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // Han text takes a fallback font, whose lines are taller than the editor font's.
            if (lines.count == 0)
                lines.firstHeight = line.height();
            else if (lines.count < maximumLines)
                lines.extraHeight += line.height();
            ++lines.count;
        }
        layout.endLayout();
    }
    lines.count = qMax(1, lines.count);
    return lines;
}

QSize RequestEditor::sizeHint() const
{
    return { QPlainTextEdit::sizeHint().width(), m_fittingHeight };
}

QSize RequestEditor::minimumSizeHint() const
{
    return { QPlainTextEdit::minimumSizeHint().width(), m_fittingHeight };
}

void RequestEditor::followLines()
{
    const Lines lines = measureLines();
    // The room a single line leaves below it stays below the text, outside
    // what scrolls: past eight lines eight show, not eight and a part.
    const QFontMetricsF metrics(font());
    // (A few pixels stay inside: the plain text view scrolls when its last line
    // does not fit with room to spare.)
    constexpr int slack = 2;
    const qreal first = lines.firstHeight > 0 ? lines.firstHeight : metrics.height();
    const int spare = qMax(0, oneLineHeight - qCeil(first) - slack);
    if (viewportMargins().bottom() != spare)
        setViewportMargins(5, 0, 0, spare);
    const int height = oneLineHeight + qCeil(lines.extraHeight);
    if (height == m_fittingHeight)
        return;
    m_fittingHeight = height;
    updateGeometry();
}

void RequestEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // Another width wraps the text into another number of lines.
    followLines();
}

void RequestEditor::keyPressEvent(QKeyEvent *event)
{
    // Tab moves on to the toolbar; Ctrl+Tab is how a tab character is typed.
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The keypad flag marks where the key is, not a key being held.
    const Qt::KeyboardModifiers held = event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (held != Qt::NoModifier) {
        QPlainTextEdit::keyPressEvent(event); // Shift+Return breaks the line
        return;
    }
    event->accept();
    if (m_hasMarkedText) {
        // Return confirms the composition; it never sends it half-typed.
        QGuiApplication::inputMethod()->commit();
        return;
    }
    if (!event->isAutoRepeat())
        emit sendRequested();
}

void RequestEditor::inputMethodEvent(QInputMethodEvent *event)
{
    const bool marked = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
    followLines();
    if (marked != m_hasMarkedText) {
        m_hasMarkedText = marked;
        emit markedTextChanged(marked);
    }
}
