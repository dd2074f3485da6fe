#pragma once

#include <QUrl>
#include <QWidget>

class SymbolButton;

// One reference file of the draft: its name and a button that removes it.
class AttachmentChip : public QWidget
{
    Q_OBJECT

public:
    explicit AttachmentChip(const QUrl &location, QWidget *parent = nullptr);

    QUrl location() const { return m_location; }
    SymbolButton *removeButton() const { return m_remove; }

signals:
    void removeRequested(const QUrl &location);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUrl m_location;
    SymbolButton *m_remove = nullptr;
};
