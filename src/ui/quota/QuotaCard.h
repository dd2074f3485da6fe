#pragma once

#include "quota/QuotaSnapshot.h"
#include "store/Service.h"

#include <QWidget>
#include <optional>
#include <utility>

class QLabel;
class QVBoxLayout;

// One service's card in the quota dashboard: the title row, the reading and,
// under a reading, the footer with its time. Holds no state of its own beyond
// what it was last given.
class QuotaCard : public QWidget
{
    Q_OBJECT

public:
    // Everything the card shows, as the dashboard reads it from the model.
    struct State
    {
        std::optional<QuotaSnapshot> snapshot;
        bool fetching = false;
        std::optional<QString> problem;
        bool current = false; // the service of the selected task, or the default one

        friend bool operator==(const State &, const State &) = default;
    };

    explicit QuotaCard(Service service, QWidget *parent = nullptr);

    Service service() const { return m_service; }
    const State &state() const { return m_state; }
    void setState(State state);

    static constexpr qreal radius = 12;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Replaces the reading and the footer with ones made from the state.
    void rebuild();
    QWidget *reading() const;
    // Title and detail of the status row shown while there is no reading.
    std::pair<QString, QString> statusTexts() const;
    // The title of the row shown while the service has no reading.
    QString waitingTitle() const;

    Service m_service;
    State m_state;
    QVBoxLayout *m_layout;
    QLabel *m_tag;
    QWidget *m_reading = nullptr;
    QWidget *m_footer = nullptr;
};
