#pragma once

#include "ProxySetting.h"

#include <QString>
#include <QStringList>

#include <optional>

// Provider settings that are not secrets.
struct ProviderSettings
{
    QString codexPath;  // empty: look the executable up automatically
    QString codexModel; // empty: the tool's own default model
    QStringList deepSeekModels = {QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")};
    std::optional<bool> deepSeekThinking; // deep thinking for new DeepSeek tasks; none: on
    ProxySetting proxy;

    friend bool operator==(const ProviderSettings &, const ProviderSettings &) = default;
};
