#include "ui/quota/QuotaCard.h"

#include "ui/quota/QuotaReadings.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
QString symbolOf(Service service)
{
    switch (service) {
    case Service::workBuddy:
        return QStringLiteral("cube.fill");
    case Service::deepSeek:
        return QStringLiteral("square.3.layers.3d.top.filled");
    case Service::codex:
        return QStringLiteral("triangle.fill");
    }
    return {};
}
} // namespace

QuotaCard::QuotaCard(Service service, QWidget *parent) : QWidget(parent), m_service(service)
{
    setObjectName(service.rawValue());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 10, 12, 10);
    m_layout->setSpacing(9);

    auto *title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(6);
    auto *symbol = new SymbolView(symbolOf(service), 13, this);
    symbol->setColour(Theme::label());
    title->addWidget(symbol);
    title->addWidget(
        QuotaReadings::label(service.rawValue(), Theme::font(13, QFont::DemiBold), Theme::label()));
    title->addStretch(1);
    m_tag = QuotaReadings::label(QStringLiteral("当前任务"), Theme::font(10, QFont::Medium), Theme::cyan());
    m_tag->hide();
    title->addWidget(m_tag);
    m_layout->addLayout(title);
    rebuild();
}

void QuotaCard::setState(State state)
{
    if (state == m_state)
        return;
    const bool readingChanged = state.snapshot != m_state.snapshot || state.fetching != m_state.fetching
        || state.problem != m_state.problem;
    const bool currentChanged = state.current != m_state.current;
    m_state = std::move(state);
    if (readingChanged)
        rebuild();
    if (currentChanged) {
        m_tag->setVisible(m_state.current);
        update();
    }
}

QString QuotaCard::waitingTitle() const
{
    return m_service == Service::codex ? QStringLiteral("账户限额") : QStringLiteral("账户余额");
}

std::pair<QString, QString> QuotaCard::statusTexts() const
{
    if (m_service == Service::workBuddy)
        return { QStringLiteral("积分余量"), QStringLiteral("平台暂未开放积分查询") };
    if (m_state.fetching)
        return { waitingTitle(), QStringLiteral("正在读取…") };
    if (m_state.problem)
        return { QStringLiteral("暂无法读取"), *m_state.problem };
    return { waitingTitle(), QStringLiteral("待连接") };
}

QWidget *QuotaCard::reading() const
{
    if (!m_state.snapshot) {
        const auto [title, detail] = statusTexts();
        return QuotaReadings::status(title, detail);
    }
    if (const QList<CodexQuotaWindow> *windows = m_state.snapshot->reading.rateLimitsValue())
        return QuotaReadings::rateLimits(*windows);
    return QuotaReadings::balanceReading(*m_state.snapshot->reading.balanceValue());
}

void QuotaCard::rebuild()
{
    // A status following a status only takes new texts. A new row would be
    // shown, and showing a widget while the pointer is over the window asks
    // the display server where the pointer is: a round trip the interface
    // waits for, slowest of all just after the window first appears.
    if (!m_state.snapshot && m_reading && !m_footer) {
        const auto [title, detail] = statusTexts();
        if (QuotaReadings::retitleStatus(m_reading, title, detail))
            return;
    }
    delete m_reading;
    delete m_footer;
    m_footer = nullptr;
    // Shown at once: a layout would otherwise show them only on the next pass of the event loop.
    m_reading = reading();
    m_layout->addWidget(m_reading);
    // A reading that hid itself (no Codex windows) stays hidden.
    if (!m_reading->testAttribute(Qt::WA_WState_ExplicitShowHide))
        m_reading->show();
    if (m_state.snapshot) {
        m_footer = QuotaReadings::footer(m_state.snapshot->fetchedAt, m_state.problem);
        m_layout->addWidget(m_footer);
        m_footer->show();
    }
}

void QuotaCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, Theme::header());
    // A 1-point line inside the edge.
    QColor border = Theme::stroke();
    if (m_state.current) {
        border = Theme::cyan();
        border.setAlphaF(0.48f);
    }
    QPainterPath edge;
    edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(QPen(border, 1));
    painter.drawPath(edge);
}
