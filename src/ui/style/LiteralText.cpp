/*
 * Doubles each ampersand, which Qt then draws as a single one.
 */
#include "ui/style/LiteralText.h"

QString LiteralText::forButton(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
