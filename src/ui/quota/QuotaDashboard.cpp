/*
 * Builds a scrolling column of service cards once, then keeps it in step with the model through a
 * single function. Each of five model signals leads to refresh, which reads the whole state anew
 * and gives every card a complete State. The cards compare it with what they show, so a signal
 * that changes nothing for a card costs it little. Clicking the button only asks the model for new
 * quotas; the busy look follows when refresh finds requests under way.
 */
#include "ui/quota/QuotaDashboard.h"

#include "model/AppModel.h"
#include "ui/quota/QuotaCard.h"
#include "ui/quota/QuotaReadings.h"
#include "ui/style/ProgressSpinner.h"
#include "ui/style/ScrollIndicator.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QuotaDashboard::QuotaDashboard(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::panel());
    setPalette(palette);
    // Without this a plain child widget does not paint the palette's window colour.
    setAutoFillBackground(true);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the cards fit it and no horizontal bar is
    // needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    ScrollIndicator::apply(m_scroll);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(15, 21, 15, 18);
    column->setSpacing(12);
    // Creates m_refresh and m_spinner, which refresh uses, so it has to come before the first
    // refresh below.
    column->addWidget(header());
    for (const Service service : Service::allCases()) {
        m_cards.append(serviceCard(service));
        column->addWidget(m_cards.last());
    }
    // Takes the height left over, so the cards keep to the top instead of spreading out.
    column->addStretch(1);
    // The layout is already in place at this point, as QScrollArea needs it to be for the content
    // to show. The scroll area owns the content from here on.
    m_scroll->setWidget(content);

    // The signals can share one list because their member pointers have the same type.
    for (const auto signal : { &AppModel::quotasChanged, &AppModel::quotaRequestsChanged,
             &AppModel::quotaProblemsChanged, &AppModel::selectionChanged, &AppModel::dataChanged })
        connect(&m_model, signal, this, &QuotaDashboard::refresh);
    // Fills the cards and the button for the first time, without waiting for a signal.
    refresh();
}

QuotaDashboard::~QuotaDashboard() = default;

QWidget *QuotaDashboard::header()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(10);

    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *symbol = new SymbolView(QStringLiteral("gauge.with.dots.needle.50percent"), 20, header);
    symbol->setColour(Theme::label());
    title->addWidget(symbol);
    title->addWidget(
        QuotaReadings::label(QStringLiteral("服务余量"), Theme::font(20, QFont::Bold), Theme::label()));
    row->addLayout(title);
    row->addStretch(1);

    m_refresh = new SurfaceStyle(SurfaceStyle::Kind::plain, header);
    m_refresh->setFixedSize(30, 28);
    m_refresh->setAccessibleName(QStringLiteral("刷新余量"));
    // The spinner sits inside the button, where it takes the place of the arrow while requests
    // run.
    auto *inside = new QHBoxLayout(m_refresh);
    inside->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ProgressSpinner(14, m_refresh);
    m_spinner->hide();
    inside->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refreshQuotas(); });
    row->addWidget(m_refresh);
    return header;
}

QuotaCard *QuotaDashboard::serviceCard(Service service)
{
    return new QuotaCard(service);
}

// Null when no card stands for the service.
QuotaCard *QuotaDashboard::card(Service service) const
{
    for (QuotaCard *card : m_cards) {
        if (card->service() == service)
            return card;
    }
    return nullptr;
}

Service QuotaDashboard::currentService() const
{
    const std::optional<TaskDocument> selected = m_model.task();
    return selected ? selected->service : m_model.data().defaultService;
}

void QuotaDashboard::refresh()
{
    const bool busy = !m_model.quotaRequests().isEmpty();
    // True when the button is out of step: enabled while busy, disabled while idle, or with the
    // wrong icon. On the first call while idle the button is enabled but has no symbol yet, so the
    // second test is what sets the arrow. Otherwise the button is left alone, however often the
    // model signals.
    if (m_refresh->isEnabled() == busy || m_refresh->label().symbol.isEmpty() != busy) {
        SurfaceStyle::Label label;
        if (!busy) {
            label.symbol = QStringLiteral("arrow.clockwise");
            label.symbolSize = 12;
        }
        // While busy the label is empty, which clears the arrow from under the spinner.
        m_refresh->setLabel(label);
        m_spinner->setVisible(busy);
        m_refresh->setEnabled(!busy);
        m_refresh->setToolTip(busy ? QStringLiteral("正在刷新余量") : QStringLiteral("刷新余量"));
    }

    const Service current = currentService();
    for (QuotaCard *card : m_cards) {
        const Service service = card->service();
        QuotaCard::State state;
        state.current = service == current;
        // The check keeps the optional empty for a service without a reading; value alone would
        // give a default one, which the card would show as real.
        if (m_model.quotas().contains(service))
            state.snapshot = m_model.quotas().value(service);
        // Passed on even beside a reading, since the card then shows the problem in its footer.
        if (m_model.quotaProblems().contains(service))
            state.problem = m_model.quotaProblems().value(service);
        // A live fetch only shows while there is no reading to show.
        state.fetching = !state.snapshot && m_model.quotaRequests().contains(service);
        card->setState(std::move(state));
    }
}
