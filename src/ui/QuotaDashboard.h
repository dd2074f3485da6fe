#pragma once

#include <QWidget>

class AppModel;

// The right column: what is left of each service's quota, with one refresh button.
class QuotaDashboard : public QWidget
{
    Q_OBJECT

public:
    explicit QuotaDashboard(AppModel &model, QWidget *parent = nullptr);
    ~QuotaDashboard() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
};
