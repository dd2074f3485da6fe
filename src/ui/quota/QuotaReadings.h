#pragma once

#include "quota/QuotaSnapshot.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The pieces a quota card is made of: the dial-less status row, the DeepSeek
// balance, the Codex windows and the footer under a reading.
class QuotaReadings
{
public:
    QuotaReadings() = delete;

    // A row with an empty dial, a title and a wrapping detail.
    static QWidget *status(const QString &title, const QString &detail);
    // Gives a row made by status() new texts; false for any other reading.
    static bool retitleStatus(QWidget *reading, const QString &title, const QString &detail);
    // The balance dial with its lines of text.
    static QWidget *balanceReading(const DeepSeekBalance &balance);
    // A grid of one dial per window, at most two to a row; nothing without windows.
    static QWidget *rateLimits(const QList<CodexQuotaWindow> &windows);
    // "更新于" or, after a failed refresh, "刷新失败 · 上次更新", then the time.
    static QWidget *footer(const Date &fetchedAt, const std::optional<QString> &problem);

    // Hour and minute in the user's locale.
    static QString timeText(const QDateTime &time);
    // Month and day numbers, hour and minute in the user's locale.
    static QString resetText(const QDateTime &time);
    // A tooltip that shows `text` as it is, even when it looks like markup.
    static QString plainToolTip(const QString &text);

    // A one-line or wrapping plain-text label.
    static QLabel *label(const QString &text, const QFont &font, const QColor &colour);
    static QFont monospaced(qreal pixelSize);
};
