#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// One warning line above the composer (a storage problem or a notice).
class IssueLine : public QWidget
{
    Q_OBJECT

public:
    explicit IssueLine(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // A button after the text that mends the problem; none for an empty title.
    void setAction(const QString &title);
    QPushButton *actionButton() const { return m_action; }

signals:
    void actionClicked();

private:
    QLabel *m_text;
    QPushButton *m_action;
};
