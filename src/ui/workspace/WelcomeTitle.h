#pragma once

#include <QWidget>

// The welcome's large one-line title: drawn at its full size when it fits,
// shrunk down to 0.82 of it when the column is narrow, elided beyond that.
class WelcomeTitle : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal fullSize = 32;
    static constexpr qreal smallestScale = 0.82;

    explicit WelcomeTitle(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // The pixel size the text is drawn at for the current width.
    qreal drawnSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
