#pragma once

#include <QWidget>

class QLabel;
class SymbolButton;

// The small bar over the top of the conversation while the sidebar's search
// text is found in the open task: which match is current, of how many, and
// buttons to step to the previous and the next.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget *parent = nullptr);

    // current: from 0; -1 with no matches.
    void setPosition(int current, int count);
    // While a long task's texts are still being read.
    void setSearching();
    QString countText() const;
    SymbolButton *previousButton() const { return m_previous; }
    SymbolButton *nextButton() const { return m_next; }

signals:
    void stepped(bool forward);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_count;
    SymbolButton *m_previous;
    SymbolButton *m_next;
};
