#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// A small circular gauge: a 270-degree track open at the bottom, a value arc
// in the accent colour, a scale of ticks and the figure in the centre. Takes
// the largest square that fits its size, centred.
class QuotaDial : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        QString value; // the figure in the centre
        std::optional<QString> caption; // a small line under the figure
        std::optional<int> percent; // how full the value arc is, 0...100; none draws no arc
        QColor accent; // the figure and the value arc
        qreal sweep = 0.75; // the share of the full circle the gauge spans

        friend bool operator==(const Content &, const Content &) = default;
    };

    QuotaDial(const Content &content, QSize size, QWidget *parent = nullptr);

    const Content &content() const { return m_content; }

    // Draws a dial filling `size`, with its top left at the painter's origin.
    static void paint(QPainter &painter, const QSizeF &size, const Content &content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content;
};
