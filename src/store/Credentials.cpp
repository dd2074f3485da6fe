/*
 * Keeps secrets as UTF-8 items in the system keyring, each found by a service name and an account.
 * The public methods only choose the account and label; readItem, saveItem and removeItem do the
 * work and turn a SystemError into an AppError. The service name is shared state, looked up afresh
 * on each call.
 */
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
    // Starts as a copy, so that a change through the returned reference leaves the production name
    // as it was.
    static QString name = productionService();
    return name;
}

[[noreturn]] void throwAccessError(const SystemError &error)
{
    throw AppError(QStringLiteral("无法访问系统密钥环（") + error.description() + QStringLiteral("）。"));
}

} // namespace

namespace {

// The account of the proxy's password, beside the services' raw values.
const QString proxyAccount = QStringLiteral("proxy");

std::optional<QString> readItem(const QString &account)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = Keyring::read(Credentials::keyringService(), account);
    } catch (const SystemError &error) {
        throwAccessError(error);
    }
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    // Cleared before the error check, so that both outcomes overwrite the raw bytes; the returned
    // string still holds the secret.
    bytes->fill('\0');
    if (decoder.hasError())
        throw AppError(QStringLiteral("密钥环中的凭据无法读取。"));
    return text;
}

void saveItem(const QString &secret, const QString &account, const QString &label)
{
    QByteArray bytes = secret.toUtf8();
    try {
        Keyring::write(Credentials::keyringService(), account, label, bytes);
    } catch (const SystemError &error) {
        // throwAccessError does not return, so the clearing after the try block would be skipped
        // on this path.
        bytes.fill('\0');
        throwAccessError(error);
    }
    bytes.fill('\0');
}

void removeItem(const QString &account)
{
    try {
        Keyring::remove(Credentials::keyringService(), account);
    } catch (const SystemError &error) {
        throwAccessError(error);
    }
}

} // namespace

std::optional<QString> Credentials::read(Service service)
{
    return readItem(service.rawValue());
}

void Credentials::save(const QString &credential, Service service)
{
    saveItem(
        credential, service.rawValue(), QStringLiteral("维尔金 ") + service.rawValue() + QStringLiteral(" 凭据"));
}

void Credentials::remove(Service service)
{
    removeItem(service.rawValue());
}

std::optional<QString> Credentials::readProxyPassword()
{
    // Shares the keyring service with the credentials, so no service may have the raw value
    // "proxy".
    return readItem(proxyAccount);
}

void Credentials::saveProxyPassword(const QString &password)
{
    saveItem(password, proxyAccount, QStringLiteral("维尔金 代理密码"));
}

void Credentials::removeProxyPassword()
{
    removeItem(proxyAccount);
}

QString Credentials::keyringService()
{
    return currentService();
}

void Credentials::setKeyringServiceForTesting(const QString &name)
{
    currentService() = name;
}
