#include "ui/quota/QuotaReadings.h"

#include "ui/quota/QuotaDial.h"
#include "ui/style/AccessibilityHidden.h"
#include "ui/style/FittedText.h"
#include "ui/style/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
const QSize windowDialSize(84, 77);
constexpr qreal resetPixelSize = 9;
constexpr qreal resetMinimumScale = 0.73;
// At 15 % left and below a window is drawn as a warning.
constexpr int lowRemaining = 15;

// One Codex window: its dial and, when known, when it resets. Read by
// assistive technologies as one element.
class RateLimitCell : public QWidget
{
public:
    explicit RateLimitCell(const CodexQuotaWindow &window)
    {
        const QColor accent = window.remaining > lowRemaining ? Theme::cyan() : Theme::error();
        m_dial = new QuotaDial(
            { QString::number(window.remaining) + QLatin1Char('%'), window.label, window.remaining, accent },
            windowDialSize, this);
        AccessibilityHidden::apply(m_dial);
        if (window.resetsAt)
            m_reset = QuotaReadings::resetText(window.resetsAt->toDateTime()) + QStringLiteral(" 重置");
        setAccessibleName(
            m_dial->accessibleName() + (m_reset.isEmpty() ? QString() : QLatin1Char(' ') + m_reset));
        setMinimumWidth(10);
        // Equal columns: the grid's stretch alone decides the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    const QString &reset() const { return m_reset; }

    QSize sizeHint() const override
    {
        return { windowDialSize.width(),
            windowDialSize.height() + (m_reset.isEmpty() ? 0 : 2 + lineHeight()) };
    }
    QSize minimumSizeHint() const override { return { 10, sizeHint().height() }; }

protected:
    void resizeEvent(QResizeEvent *) override { m_dial->move((width() - m_dial->width()) / 2, 0); }
    void paintEvent(QPaintEvent *) override
    {
        if (m_reset.isEmpty())
            return;
        QPainter painter(this);
        const QRectF line(0, windowDialSize.height() + 2, width(), lineHeight());
        FittedText::paint(
            painter, line, m_reset, Theme::font(resetPixelSize), Theme::secondary(), resetMinimumScale);
    }

private:
    static int lineHeight() { return qCeil(QFontMetricsF(Theme::font(resetPixelSize)).height()); }

    QuotaDial *m_dial;
    QString m_reset;
};

QVBoxLayout *textColumn()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    // Centred beside the dial, however tall the dial is.
    column->addStretch(1);
    return column;
}

QHBoxLayout *row(QWidget *owner, int spacing)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}
} // namespace

QLabel *QuotaReadings::label(const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QFont QuotaReadings::monospaced(qreal pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(pixelSize));
    return font;
}

QWidget *QuotaReadings::status(const QString &title, const QString &detail)
{
    auto *widget = new QWidget;
    QHBoxLayout *layout = row(widget, 10);
    auto *dial = new QuotaDial(
        { QStringLiteral("—"), std::nullopt, std::nullopt, Theme::secondary() }, QSize(74, 64), widget);
    AccessibilityHidden::apply(dial);
    layout->addWidget(dial);
    QVBoxLayout *column = textColumn();
    QLabel *titleLabel = label(title, Theme::font(12, QFont::DemiBold), Theme::label());
    titleLabel->setObjectName(QStringLiteral("statusTitle"));
    column->addWidget(titleLabel);
    QLabel *detailLabel = label(detail, Theme::font(11), Theme::secondary());
    detailLabel->setObjectName(QStringLiteral("statusDetail"));
    detailLabel->setWordWrap(true);
    column->addWidget(detailLabel);
    column->addStretch(1);
    layout->addLayout(column, 1);
    return widget;
}

bool QuotaReadings::retitleStatus(QWidget *reading, const QString &title, const QString &detail)
{
    auto *titleLabel
        = reading->findChild<QLabel *>(QStringLiteral("statusTitle"), Qt::FindDirectChildrenOnly);
    auto *detailLabel
        = reading->findChild<QLabel *>(QStringLiteral("statusDetail"), Qt::FindDirectChildrenOnly);
    if (!titleLabel || !detailLabel)
        return false;
    titleLabel->setText(title);
    detailLabel->setText(detail);
    return true;
}

QWidget *QuotaReadings::balanceReading(const DeepSeekBalance &balance)
{
    auto *widget = new QWidget;
    QHBoxLayout *layout = row(widget, 10);
    const QString figure
        = balance.balanceInfos.isEmpty() ? QStringLiteral("—") : balance.balanceInfos.first().displayAmount();
    const QColor accent = balance.isAvailable ? Theme::cyan() : Theme::error();
    layout->addWidget(new QuotaDial({ figure, QStringLiteral("余额"), std::nullopt, accent }, QSize(79, 73)));
    QVBoxLayout *column = textColumn();
    column->addWidget(
        label(balance.balanceInfos.isEmpty() ? QStringLiteral("余额未返回") : QStringLiteral("可用余额"),
            Theme::font(12, QFont::DemiBold), Theme::label()));
    for (qsizetype i = 1; i < balance.balanceInfos.size(); ++i)
        column->addWidget(
            label(balance.balanceInfos.at(i).displayAmount(), monospaced(11), Theme::secondary()));
    if (!balance.isAvailable)
        column->addWidget(label(QStringLiteral("余额不足"), Theme::font(11), Theme::error()));
    column->addStretch(1);
    layout->addLayout(column, 1);
    return widget;
}

QWidget *QuotaReadings::rateLimits(const QList<CodexQuotaWindow> &windows)
{
    auto *widget = new QWidget;
    auto *grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(11);
    const int columns = int(qMin<qsizetype>(windows.size(), 2));
    for (int i = 0; i < columns; ++i)
        grid->setColumnStretch(i, 1);
    for (qsizetype i = 0; i < windows.size(); ++i)
        grid->addWidget(new RateLimitCell(windows.at(i)), int(i / 2), int(i % 2));
    if (windows.isEmpty())
        widget->hide();
    return widget;
}

QWidget *QuotaReadings::footer(const Date &fetchedAt, const std::optional<QString> &problem)
{
    auto *widget = new QWidget;
    QHBoxLayout *layout = row(widget, 4);
    const QFont font = Theme::font(10);
    layout->addWidget(label(problem ? QStringLiteral("刷新失败 · 上次更新") : QStringLiteral("更新于"), font,
        Theme::secondary()));
    layout->addWidget(label(timeText(fetchedAt.toDateTime()), font, Theme::secondary()));
    layout->addStretch(1);
    widget->setToolTip(problem ? plainToolTip(*problem) : QString());
    return widget;
}

namespace {
// The locale's short time without seconds, which some locales carry.
QString hourMinuteFormat(const QLocale &locale)
{
    static const QRegularExpression seconds(QStringLiteral("[.:,]?s+"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
}
} // namespace

QString QuotaReadings::timeText(const QDateTime &time)
{
    const QLocale locale;
    return locale.toString(time.toLocalTime().time(), hourMinuteFormat(locale));
}

QString QuotaReadings::resetText(const QDateTime &time)
{
    const QLocale locale;
    const QDateTime local = time.toLocalTime();
    // The C locale (also what an unset or POSIX locale gives) has no month-day form of
    // its own; the interface is Chinese, so its dates are too.
    if (locale.language() == QLocale::C)
        return QLocale::c().toString(local, QStringLiteral("M月d日 HH:mm"));
    // The locale's short date without its year, so the order and separators stay the locale's.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression year(QStringLiteral("[^dMy]*y+[^dMy]*"));
    const QRegularExpressionMatch match = year.match(format);
    if (match.hasMatch()) {
        // Keep one separator when the year sat between the month and the day.
        const bool between = match.capturedStart() > 0 && match.capturedEnd() < format.size();
        QString separator = match.captured();
        separator.remove(QLatin1Char('y'));
        format.replace(match.capturedStart(), match.capturedLength(),
            between ? separator.left(separator.size() / 2) : QString());
    }
    // The month as a number, even where the locale spells it out.
    static const QRegularExpression monthName(QStringLiteral("M{3,}"));
    format.replace(monthName, QStringLiteral("M"));
    return locale.toString(local.date(), format.trimmed()) + QLatin1Char(' ')
        + locale.toString(local.time(), hourMinuteFormat(locale));
}

QString QuotaReadings::plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}
