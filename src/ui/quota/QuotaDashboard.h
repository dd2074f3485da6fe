#pragma once

#include "store/Service.h"

#include <QWidget>

class AppModel;
class ProgressSpinner;
class QScrollArea;
class QuotaCard;
class SurfaceStyle;

// The right column: what is left of each service's quota, one card per
// service, with one refresh button. Keeps no state: every change of the
// model's quotas, fetches, problems, selection or default service redraws it.
class QuotaDashboard : public QWidget
{
    Q_OBJECT

public:
    explicit QuotaDashboard(AppModel &model, QWidget *parent = nullptr);
    ~QuotaDashboard() override;

    SurfaceStyle *refreshButton() const { return m_refresh; }
    QuotaCard *card(Service service) const;
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QWidget *header();
    QuotaCard *serviceCard(Service service);
    // The service of the selected task, or the default one without a selection.
    Service currentService() const;
    void refresh();

    AppModel &m_model;
    QScrollArea *m_scroll;
    SurfaceStyle *m_refresh = nullptr;
    ProgressSpinner *m_spinner = nullptr;
    QList<QuotaCard *> m_cards;
};
