#pragma once

#include <QList>
#include <QScrollArea>
#include <QUrl>

class AttachmentChip;
class QHBoxLayout;

// The draft's reference files as a row of chips that scrolls sideways, with a
// scroll indicator below, when it is wider than the composer.
class ChipStrip : public QScrollArea
{
    Q_OBJECT

public:
    explicit ChipStrip(QWidget *parent = nullptr);

    // Shows one chip per location, in order.
    void setFiles(const QList<QUrl> &files);
    QList<AttachmentChip *> chips() const { return m_chips; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void removeRequested(const QUrl &location);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Whether the chips are wider than the strip.
    bool overflows() const;

    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    QList<AttachmentChip *> m_chips;
    bool m_overflows = false;
};
