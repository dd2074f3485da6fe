#pragma once

#include <QPlainTextEdit>

// The composer's multi-line editor for the request. Return and keypad Enter
// with no modifier ask for a send instead of breaking the line, except while an
// input method holds a composition: then Return belongs to the input method.
// It is one line high when empty and grows with its text up to eight lines;
// longer text scrolls inside it.
class RequestEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit RequestEditor(QWidget *parent = nullptr);

    // Whether an input method holds uncommitted (preedit) text in the editor.
    bool hasMarkedText() const { return m_hasMarkedText; }

    static constexpr int oneLineHeight = 44;
    static constexpr int maximumLines = 8;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A first press of Return or keypad Enter that should send (repeats never do).
    void sendRequested();
    void markedTextChanged(bool hasMarkedText);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The lines the text takes at the editor's width, counted up to one more
    // than maximumLines; a composition counts as text.
    struct Lines
    {
        int count = 0;
        qreal firstHeight = 0;
        qreal extraHeight = 0; // of the lines after the first, up to maximumLines
    };
    Lines measureLines() const;
    // Asks the layout for a new height when the text's lines change.
    void followLines();

    bool m_hasMarkedText = false;
    int m_fittingHeight = oneLineHeight;
};
