#pragma once

#include <QWidget>

class QLabel;

// One warning line above the composer (a storage problem or a notice).
class IssueLine : public QWidget
{
    Q_OBJECT

public:
    explicit IssueLine(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

private:
    QLabel *m_text;
};
