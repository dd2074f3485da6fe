#pragma once

#include <QAbstractButton>
#include <QColor>

// A borderless button showing only a symbol (the clear button of a field, the
// remove button of a chip). Dims while pressed and when disabled.
class SymbolButton : public QAbstractButton
{
    Q_OBJECT

public:
    SymbolButton(const QString &symbol, qreal pointSize, const QColor &colour, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
    QColor m_colour;
    bool m_keyboardFocus = false;
};
