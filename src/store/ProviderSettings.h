#pragma once

#include <QString>
#include <QStringList>

// Provider settings that are not secrets.
struct ProviderSettings
{
    QString codexPath;  // empty: look the executable up automatically
    QString codexModel; // empty: the tool's own default model
    QStringList deepSeekModels = {QStringLiteral("deepseek-flash"), QStringLiteral("deepseek-v4-pro")};

    friend bool operator==(const ProviderSettings &, const ProviderSettings &) = default;
};
