#pragma once

#include <QPlainTextEdit>

// The composer's multi-line editor for the request. Return and keypad Enter
// with no modifier ask for a send instead of breaking the line, except while an
// input method holds a composition: then Return belongs to the input method.
class RequestEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit RequestEditor(QWidget *parent = nullptr);

    // Whether an input method holds uncommitted (preedit) text in the editor.
    bool hasMarkedText() const { return m_hasMarkedText; }

signals:
    // A first press of Return or keypad Enter that should send (repeats never do).
    void sendRequested();
    void markedTextChanged(bool hasMarkedText);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    bool m_hasMarkedText = false;
};
