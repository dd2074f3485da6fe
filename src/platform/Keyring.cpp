#include "Keyring.h"

#include "Error.h"

// libsecret pulls in GLib, whose headers use "signals" as an identifier.
#undef signals
#include <libsecret/secret.h>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema value = {
        "app.velkin.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// Takes ownership of the error and throws it as a SystemError.
[[noreturn]] void fail(GError *error)
{
    QString message = error && error->message ? QString::fromUtf8(error->message) : QString();
    if (error)
        g_error_free(error);
    if (message.isEmpty())
        message = QStringLiteral("密钥环没有完成请求"); // e.g. an unlock prompt was dismissed
    throw SystemError(message);
}

// Whether an item of the pair exists that is still locked; throws when the
// keyring cannot be searched.
bool hasLockedItem(const QByteArray &service, const QByteArray &account)
{
    GError *error = nullptr;
    GHashTable *attributes = secret_attributes_build(
        schema(), "service", service.constData(), "account", account.constData(), nullptr);
    GList *items
        = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    bool locked = false;
    for (GList *item = items; item; item = item->next)
        locked = locked || secret_item_get_locked(SECRET_ITEM(item->data));
    g_list_free_full(items, g_object_unref);
    if (error)
        fail(error);
    return locked;
}

} // namespace

std::optional<QByteArray> Keyring::read(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *error = nullptr;
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service",
        serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    if (error) {
        if (value)
            secret_value_unref(value);
        fail(error);
    }
    if (!value) {
        // A lookup whose unlock prompt was dismissed or could not be shown also
        // ends without a value and without an error: an item that stayed locked
        // is a keyring failure, not a missing credential.
        if (hasLockedItem(serviceUtf8, accountUtf8))
            fail(nullptr);
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *data = secret_value_get(value, &length);
    QByteArray secret(data, qsizetype(length));
    secret_value_unref(value);
    return secret;
}

void Keyring::write(
    const QString &service, const QString &account, const QString &label, const QByteArray &secret)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray labelUtf8 = label.toUtf8();
    GError *error = nullptr;
    // The item may sit in any collection, not only the default one (the user
    // can change which one that is): it is updated where it is, because a new
    // item beside it would leave two secrets for one pair.
    GHashTable *attributes = secret_attributes_build(
        schema(), "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    GList *items = secret_service_search_sync(nullptr, schema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_list_free_full(items, g_object_unref);
        fail(error);
    }
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    gboolean stored = TRUE;
    if (items) {
        // A locked item refuses the update with an error.
        for (GList *item = items; item && !error; item = item->next)
            secret_item_set_secret_sync(SECRET_ITEM(item->data), value, nullptr, &error);
    } else {
        stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, labelUtf8.constData(),
            value, nullptr, &error, "service", serviceUtf8.constData(), "account", accountUtf8.constData(),
            nullptr);
    }
    secret_value_unref(value);
    g_list_free_full(items, g_object_unref);
    if (error || !stored)
        fail(error);
}

void Keyring::remove(const QString &service, const QString &account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *error = nullptr;
    // Only unlocked items are deleted, and an item whose unlock prompt was
    // dismissed stays without an error: what remains locked is a failure.
    secret_password_clear_sync(schema(), nullptr, &error, "service", serviceUtf8.constData(), "account",
        accountUtf8.constData(), nullptr);
    if (error)
        fail(error);
    if (hasLockedItem(serviceUtf8, accountUtf8))
        fail(nullptr);
}
