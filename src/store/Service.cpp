/*
 * Gives each service its fixed texts; reading back compares against rawValue() itself, so both
 * directions share one spelling.
 */
#include "Service.h"

std::optional<Service> Service::fromRawValue(QStringView raw)
{
    for (Service service : allCases()) {
        if (raw == service.rawValue())
            return service;
    }
    return std::nullopt;
}

QString Service::rawValue() const
{
    switch (m_case) {
    case workBuddy:
        return QStringLiteral("WorkBuddy");
    case deepSeek:
        return QStringLiteral("DeepSeek");
    case codex:
        return QStringLiteral("Codex");
    }
    // Each case returns above; a new Case needs a branch in both switches before it gets here.
    Q_UNREACHABLE();
}

QString Service::defaultModel() const
{
    switch (m_case) {
    case workBuddy:
        return QStringLiteral("WorkBuddy 默认模型");
    case deepSeek:
        return QStringLiteral("deepseek-flash");
    case codex:
        return QStringLiteral("CLI 默认模型");
    }
    Q_UNREACHABLE();
}
