#pragma once

#include <QAbstractButton>

// The round button that floats over the bottom of the conversation while the
// reader has scrolled up: a click goes back to the latest text. A dot says
// that new text has arrived below.
class LatestButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int side = 34;

    explicit LatestButton(QWidget *parent = nullptr);

    void setArriving(bool arriving);
    bool isArriving() const { return m_arriving; }
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_arriving = false;
    bool m_hovering = false;
};
