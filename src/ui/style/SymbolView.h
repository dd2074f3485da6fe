#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

// One symbol icon beside text of a given point size, in a fixed colour or in
// the palette's foreground colour.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    explicit SymbolView(const QString &symbol, qreal pointSize, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setColour(const QColor &colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_pointSize;
    std::optional<QColor> m_colour;
};
