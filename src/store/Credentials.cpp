#include "Credentials.h"

#include "platform/Error.h"
#include "platform/Keyring.h"

#include <QStringDecoder>

namespace {

// Stored credentials are found by this name: it must never change.
const QString &productionService()
{
    static const QString name = QStringLiteral("app.velkin.desktop.providers");
    return name;
}

QString &currentService()
{
    static QString name = productionService();
    return name;
}

[[noreturn]] void throwAccessError(const SystemError &error)
{
    throw AppError(QStringLiteral("无法访问系统密钥环（") + error.description() + QStringLiteral("）。"));
}

} // namespace

std::optional<QString> Credentials::read(Service service)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = Keyring::read(keyringService(), service.rawValue());
    } catch (const SystemError &error) {
        throwAccessError(error);
    }
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    bytes->fill('\0');
    if (decoder.hasError())
        throw AppError(QStringLiteral("密钥环中的凭据无法读取。"));
    return text;
}

void Credentials::save(const QString &credential, Service service)
{
    QByteArray bytes = credential.toUtf8();
    try {
        Keyring::write(keyringService(), service.rawValue(),
            QStringLiteral("维尔金 ") + service.rawValue() + QStringLiteral(" 凭据"), bytes);
    } catch (const SystemError &error) {
        bytes.fill('\0');
        throwAccessError(error);
    }
    bytes.fill('\0');
}

void Credentials::remove(Service service)
{
    try {
        Keyring::remove(keyringService(), service.rawValue());
    } catch (const SystemError &error) {
        throwAccessError(error);
    }
}

QString Credentials::keyringService()
{
    return currentService();
}

void Credentials::setKeyringServiceForTesting(const QString &name)
{
    currentService() = name;
}
