#pragma once

#include <QString>
#include <QStringView>
#include <QtCore/qhashfunctions.h>

#include <array>
#include <compare>
#include <optional>

// The three back-end services, in the order every list of them is shown.
// The raw value is at once the task-file value, the keyring account and the
// name on screen.
class Service
{
public:
    enum Case : quint8 { workBuddy, deepSeek, codex };

    constexpr Service(Case value)
        : m_case(value)
    {
    }

    static constexpr std::array<Service, 3> allCases() { return {workBuddy, deepSeek, codex}; }

    // Exact comparison: "deepseek" is no service.
    static std::optional<Service> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The model text used while no model was chosen for the service.
    QString defaultModel() const;

    constexpr operator Case() const { return m_case; }
    friend constexpr bool operator==(Service, Service) = default;
    // Without it, service == Service::codex is ambiguous between this class's
    // comparison and the enum's built-in one.
    friend constexpr bool operator==(Service service, Case value) { return service.m_case == value; }
    friend constexpr auto operator<=>(Service, Service) = default;

private:
    Case m_case;
};

inline size_t qHash(Service service, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(Service::Case(service)), seed);
}
