/*
 * Tests Credentials against the real desktop keyring, under a service name of its own. Values go
 * in through Credentials, and are checked by reading them back, by reading raw bytes through
 * Keyring, and by counting items with the secret-tool program. The count matters because a
 * duplicate item could stay hidden behind a correct read. init() empties the accounts before each
 * test, so the tests do not depend on their order.
 */
#include "platform/Error.h"
#include "platform/Keyring.h"
#include "store/Credentials.h"

#include <QProcess>
#include <QTest>

namespace {

// Kept apart from a person's real items and from the other keyring tests.
const QString keyringService = QStringLiteral("app.velkin.tests.credentials.desktop.providers");

// Counts the items of one account, as another keyring client sees them.
int itemCount(const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
        { QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), keyringService,
            QStringLiteral("account"), account });
    // A tool that cannot start or does not finish gives -1, which matches no expected count, so it
    // cannot pass for an empty keyring.
    if (!tool.waitForFinished(30000))
        return -1;
    // The tool may spread its listing over both streams, so they are searched together.
    const QByteArray listing = tool.readAllStandardOutput() + tool.readAllStandardError();
    int count = 0;
    // Each item found is introduced by a line that starts with a bracket; the lines with its
    // attributes do not.
    for (const QByteArray &line : listing.split('\n'))
        count += line.startsWith('[') ? 1 : 0;
    return count;
}

// The raw value of a service is the account attribute of its item, such as "DeepSeek" in the tests
// that write items directly.
int itemCount(Service service)
{
    return itemCount(service.rawValue());
}

} // namespace

class CredentialsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to happen before the first init(), which deletes the credentials of every service;
        // under the normal service name those would be the user's own. Qt Test runs initTestCase()
        // first.
        Credentials::setKeyringServiceForTesting(keyringService);
        QCOMPARE(Credentials::keyringService(), keyringService);
    }

    void init()
    {
        for (Service service : Service::allCases())
            Credentials::remove(service);
        Credentials::removeProxyPassword();
    }

    // Nothing runs after the last test otherwise, so this removes what it left in the keyring.
    void cleanupTestCase() { init(); }

    void missingCredentialReadsAsNone()
    {
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
        // Removing what is not there is silent, also twice.
        Credentials::remove(Service::deepSeek);
        Credentials::remove(Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), std::nullopt);
    }

    void saveReplacesTheItemInPlace()
    {
        Credentials::save(QStringLiteral("sk-first"), Service::deepSeek);
        Credentials::save(QStringLiteral("sk-second"), Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-second"));
        // A second item would show that the save added one and did not replace the first.
        QCOMPARE(itemCount(Service::deepSeek), 1);
    }

    void itemInAnotherCollectionIsUpdatedWhereItIs()
    {
        // An item left in a collection other than the default one, as when the
        // user has since made another keyring the default.
        QProcess tool;
        // The attributes must match the ones Credentials searches by, or the item would not be
        // found. The session collection is not the default one, so a save that looked only there
        // would miss it.
        tool.start(QStringLiteral("secret-tool"),
            { QStringLiteral("store"), QStringLiteral("--label=old"), QStringLiteral("--collection=session"),
                QStringLiteral("xdg:schema"), QStringLiteral("app.velkin.desktop.Credential"),
                QStringLiteral("service"), keyringService, QStringLiteral("account"),
                QStringLiteral("DeepSeek") });
        tool.write("sk-old");
        // The tool reads the secret until its input ends; without this it would wait until the
        // timeout.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(30000) && tool.exitCode() == 0);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-old"));

        Credentials::save(QStringLiteral("sk-new"), Service::deepSeek);
        // One item means that the save changed the existing one. A second in the default
        // collection would leave the old key behind.
        QCOMPARE(itemCount(Service::deepSeek), 1);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-new"));
    }

    void servicesHaveSeparateItems()
    {
        Credentials::save(QStringLiteral("wb-token"), Service::workBuddy);
        Credentials::save(QStringLiteral("sk-key"), Service::deepSeek);
        QCOMPARE(itemCount(Service::workBuddy), 1);
        QCOMPARE(itemCount(Service::deepSeek), 1);
        QCOMPARE(Credentials::read(Service::workBuddy), QStringLiteral("wb-token"));
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-key"));

        Credentials::remove(Service::workBuddy);
        QCOMPARE(Credentials::read(Service::workBuddy), std::nullopt);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-key"));
        QCOMPARE(itemCount(Service::workBuddy), 0);
    }

    // The proxy's password sits beside the services' credentials under the
    // same service attribute, and never touches them.
    void proxyPasswordIsAnItemOfItsOwn()
    {
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        Credentials::save(QStringLiteral("sk-key"), Service::deepSeek);
        Credentials::saveProxyPassword(QStringLiteral("p@ss 代理"));
        Credentials::saveProxyPassword(QStringLiteral("p@ss:代理"));
        QCOMPARE(itemCount(QStringLiteral("proxy")), 1);
        // Reads past Credentials to check the account name and the stored bytes themselves.
        QCOMPARE(Keyring::read(keyringService, QStringLiteral("proxy")), QStringLiteral("p@ss:代理").toUtf8());
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-key"));

        Credentials::removeProxyPassword();
        QCOMPARE(Credentials::readProxyPassword(), std::nullopt);
        QCOMPARE(itemCount(QStringLiteral("proxy")), 0);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-key"));
        QCOMPARE(itemCount(Service::deepSeek), 1);
    }

    void nonAsciiTextIsStoredAsUtf8()
    {
        // The last letter is written as "e" with a combining accent. Equal bytes below show that
        // the text is stored without normalizing it.
        const QString credential = QStringLiteral("密钥-ключ-🔑-é\u0301");
        Credentials::save(credential, Service::workBuddy);
        QCOMPARE(Keyring::read(keyringService, QStringLiteral("WorkBuddy")), credential.toUtf8());
        QCOMPARE(Credentials::read(Service::workBuddy), credential);
    }

    void bytesThatAreNotUtf8CannotBeRead()
    {
        // Written through Keyring because Credentials takes text and could not produce these
        // bytes: FF and FE do not occur in UTF-8.
        Keyring::write(keyringService, QStringLiteral("DeepSeek"), QStringLiteral("broken"),
            QByteArray("sk-\xff\xfe\x80", 6));
        QCOMPARE(itemCount(Service::deepSeek), 1);
        try {
            // Must throw. A missing value would look like an item that was not saved, and
            // replacement characters would pass on a wrong key.
            Credentials::read(Service::deepSeek);
            QFAIL("an unreadable credential was returned");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("密钥环中的凭据无法读取。"));
        }
        // A new save mends the item.
        Credentials::save(QStringLiteral("sk-mended"), Service::deepSeek);
        QCOMPARE(Credentials::read(Service::deepSeek), QStringLiteral("sk-mended"));
        // The save must overwrite the unreadable item and not put a second one beside it.
        QCOMPARE(itemCount(Service::deepSeek), 1);
    }
};

QTEST_GUILESS_MAIN(CredentialsTest)
#include "tst_credentials.moc"
