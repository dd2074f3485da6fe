#include "ui/composer/RequestEditor.h"

#include "ui/style/Theme.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>

RequestEditor::RequestEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    if (marked != m_hasMarkedText) {
        m_hasMarkedText = marked;
        emit markedTextChanged(marked);
    }
}
