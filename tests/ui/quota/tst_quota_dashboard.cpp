// The quota dashboard against the model: each reading case, the refresh
// button, a failed refresh after a success (through a local DeepSeek
// stand-in), the Codex grid, the balance reading and the current service.
#include "model/AppModel.h"
#include "store/Credentials.h"
#include "support/LocalHttpServer.h"
#include "ui/TaskFileFixture.h"
#include "ui/quota/QuotaCard.h"
#include "ui/quota/QuotaDashboard.h"
#include "ui/quota/QuotaDial.h"
#include "ui/style/ProgressSpinner.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/Theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

using namespace std::chrono_literals;

// Sets the model's quota state as its fetches would.
struct AppModelInternals
{
    // Replaces the whole hash, so a service missing from it has no snapshot. The tests read the
    // card right after this call, without waiting, so the view has to follow the change at once.
    static void setQuotas(AppModel &model, QHash<Service, QuotaSnapshot> quotas)
    {
        model.m_quotas.set(std::move(quotas));
    }
    static void setRequests(AppModel &model, const QList<Service> &services)
    {
        // The handles are default-constructed and belong to no running fetch. The presence of a
        // key is what marks a service as fetching, and services left out of the list become idle
        // because the hash is replaced.
        QHash<Service, AppModel::FetchHandle> requests;
        for (const Service service : services)
            requests.insert(service, AppModel::FetchHandle());
        model.m_quotaRequests.set(requests);
    }
    static void setProblems(AppModel &model, QHash<Service, QString> problems)
    {
        model.m_quotaProblems.set(std::move(problems));
    }
};

namespace {
using ServiceList = QList<Service>;
using Windows = QList<CodexQuotaWindow>;
using Currencies = QList<DeepSeekBalance::CurrencyBalance>;

// Compared character for character. readingCases() feeds it in as an old problem, while
// refreshButtonFollowsTheFetches() expects the model to produce it by itself.
const QString codexMissing = QStringLiteral("找不到 Codex CLI。请安装后在左侧「模型配置」中选择可执行文件。");

// The members depend on each other in declaration order: the model opens the fixture's file and
// the view watches the model. Construction follows that order and destruction reverses it, so the
// view goes before the model it refers to. Keep the order when adding members.
struct Dashboard
{
    explicit Dashboard(const QStringList &titles = {}) : file(titles), model(file.url()), view(model)
    {
        LocalData data = model.data();
        view.resize(334, 900);
        // The view has to be shown because isVisible() on the spinner is false inside a hidden
        // window, and qWaitForWindowExposed() would time out.
        view.show();
    }

    QuotaCard *card(Service service) const { return view.card(service); }

    TaskFileFixture file;
    AppModel model;
    QuotaDashboard view;
};

// The texts of a card's labels on screen, in order, without its title row.
QStringList texts(const QWidget *card)
{
    // isVisibleTo(card) leaves out rows the card has hidden, whether or not the window itself is
    // on screen. Labels that are direct children of the card form the title row and are skipped.
    // The order is that of the child tree, not of positions, so moving a row's creation can change
    // the result.
    QStringList found;
    for (const QLabel *label : card->findChildren<QLabel *>()) {
        if (label->isVisibleTo(card) && label->parentWidget() != card)
            found.append(label->text());
    }
    return found;
}

// The text must match exactly, and null means no visible label has it. Labels of the title row
// count here, unlike in texts(), which is how the tag of the current service is found.
QLabel *labelWith(const QWidget *card, const QString &text)
{
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(card))
            return label;
    }
    return nullptr;
}

// Searches all levels below the card and returns the dials in child order. codexGrid() relies on
// that order to pair dial i with window i.
QList<QuotaDial *> dials(const QWidget *card)
{
    return card->findChildren<QuotaDial *>();
}

// Name and label are the same for every window, so rows differ just in the share left and the
// reset time. Without a reset time the cell's accessible name must not end in a reset phrase.
CodexQuotaWindow window(int remaining, std::optional<Date> resetsAt = std::nullopt)
{
    return { QStringLiteral("primary"), QStringLiteral("5 小时"), remaining, resetsAt };
}

// The default time is taken anew at each call; timesFollowTheLocale() passes a fixed one so that
// the footer text is known beforehand.
QuotaSnapshot rateLimits(const Windows &windows, Date at = Date::now())
{
    return { QuotaSnapshot::Reading::rateLimits(windows), at };
}

QuotaSnapshot balance(const Currencies &currencies, bool available = true)
{
    return { QuotaSnapshot::Reading::balance({ available, currencies }), Date::now() };
}

// Parsing as HTML drops tags and turns entities back into characters, so a tooltip that wraps or
// escapes the problem still compares equal to the bare message.
QString plain(const QString &toolTip)
{
    return QTextDocumentFragment::fromHtml(toolTip).toPlainText();
}

// Mixes each channel as colour times opacity plus background times the rest, ignoring the colour's
// own alpha. At opacity 0.48, a full channel over an empty one gives 0.48, about 122 of 255.
QColor over(QColor colour, qreal opacity, const QColor &background)
{
    return QColor::fromRgbF(float(colour.redF() * opacity + background.redF() * (1 - opacity)),
        float(colour.greenF() * opacity + background.greenF() * (1 - opacity)),
        float(colour.blueF() * opacity + background.blueF() * (1 - opacity)));
}

// Allows 3 steps of 255 per channel, because the expected colour is mixed in floating point while
// the painted one has been rounded to whole steps. A difference of 4 in one channel fails; alpha
// is not compared.
bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

// The colour of the card's border, in the middle of its top edge.
QColor borderOf(QuotaCard *card)
{
    return card->grab().toImage().pixelColor(card->width() / 2, 0);
}
} // namespace

// Each test builds its own Dashboard, but the default locale, the environment, the stored key and
// the two reply fields below are shared by the whole run. A test that changes the locale or the
// key has to put it back.
class QuotaDashboardTest : public QObject
{
    Q_OBJECT

    LocalHttpServer m_deepSeek;
    // A member rather than a local of initTestCase(), because HOME and PATH point into this folder
    // for the whole run and it is deleted together with the object.
    QTemporaryDir m_home;
    // Read by the server's handler when a request arrives, so a test changes it before the click
    // that should see it. With a value other than 200 the reply is an empty JSON object under that
    // status.
    int m_balanceStatus = 200;
    // Inserted as it stands between quotes in the JSON reply, as both the total and the topped-up
    // balance, so it must not contain a quote or a backslash.
    QByteArray m_amount = "12.50";

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readingCases_data();
    void readingCases();
    void refreshButtonFollowsTheFetches();
    void failedRefreshKeepsTheReading();
    void codexGrid_data();
    void codexGrid();
    void timesFollowTheLocale_data();
    void timesFollowTheLocale();
    void balanceReading_data();
    void balanceReading();
    void currentServiceFollowsTheSelection();
};

void QuotaDashboardTest::initTestCase()
{
    // Times as a Chinese desktop shows them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // A keyring name of its own keeps saving and removing keys here away from a key stored under
    // another name.
    Credentials::setKeyringServiceForTesting(QStringLiteral("velkin-test-quotadashboard"));
    // A run that stopped before its cleanup may have left a key behind; this makes the first test
    // start without one.
    Credentials::remove(Service::deepSeek);
    m_deepSeek.setHandler([this](const LocalHttpServer::Request &) {
        if (m_balanceStatus != 200)
            return LocalHttpServer::Reply::json("{}", m_balanceStatus);
        return LocalHttpServer::Reply::json(
            R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":")" + m_amount
            + R"(","granted_balance":"0.00","topped_up_balance":")" + m_amount + R"("}]})");
    });
    qputenv("VELKIN_DEEPSEEK_BASE_URL", m_deepSeek.url().toEncoded());
    // The Codex card's texts must not depend on a Codex CLI installed on this
    // machine: the search for one looks in an empty home and an empty PATH.
    QVERIFY(m_home.isValid());
    // PATH then names a folder that exists and holds nothing, so a search through it ends without
    // a match.
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("bin")));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("PATH", QFile::encodeName(m_home.path() + QStringLiteral("/bin")));
}

void QuotaDashboardTest::cleanupTestCase()
{
    // failedRefreshKeepsTheReading() removes its key on its last line, but a failed check returns
    // from the test before reaching it. This call covers that case.
    Credentials::remove(Service::deepSeek);
}

void QuotaDashboardTest::readingCases_data()
{
    // "fetching" lists the services marked as busy, "problem" belongs to the service under test,
    // and "shown" is the complete list of texts outside the title row, with the message last.
    QTest::addColumn<Service>("service");
    QTest::addColumn<ServiceList>("fetching");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QStringList>("shown");
    const QString failure = QStringLiteral("DeepSeek 请求失败（HTTP 500）。");
    const QStringList workBuddy { QStringLiteral("积分余量"), QStringLiteral("平台暂未开放积分查询") };
    QTest::newRow("WorkBuddy") << Service(Service::workBuddy) << ServiceList() << QString() << workBuddy;
    // A live fetch and a problem are both set, and the text is still the one of the plain row:
    // this case comes before the others.
    QTest::newRow("WorkBuddy, whatever else")
        << Service(Service::workBuddy) << ServiceList { Service::workBuddy } << failure << workBuddy;
    QTest::newRow("DeepSeek waiting") << Service(Service::deepSeek) << ServiceList() << QString()
                                      << QStringList { QStringLiteral("账户余额"), QStringLiteral("待连接") };
    // The fetch belongs to another service, so it must not turn this card from waiting to reading.
    QTest::newRow("Codex waiting") << Service(Service::codex) << ServiceList { Service::deepSeek }
                                   << QString()
                                   << QStringList { QStringLiteral("账户限额"), QStringLiteral("待连接") };
    QTest::newRow("DeepSeek reading")
        << Service(Service::deepSeek) << ServiceList { Service::deepSeek } << QString()
        << QStringList { QStringLiteral("账户余额"), QStringLiteral("正在读取…") };
    // Fetch and problem are both present for Codex and the fetch wins, so a retry does not keep
    // showing the old message.
    QTest::newRow("Codex reading over an old problem")
        << Service(Service::codex) << ServiceList { Service::codex, Service::deepSeek } << codexMissing
        << QStringList { QStringLiteral("账户限额"), QStringLiteral("正在读取…") };
    QTest::newRow("DeepSeek failed") << Service(Service::deepSeek) << ServiceList() << failure
                                     << QStringList { QStringLiteral("暂无法读取"), failure };
    QTest::newRow("markup stays text")
        << Service(Service::codex) << ServiceList() << QStringLiteral("<b>坏</b>")
        << QStringList { QStringLiteral("暂无法读取"), QStringLiteral("<b>坏</b>") };
}

// Without a snapshot a card shows the first case that applies, with an empty
// dial and no footer.
void QuotaDashboardTest::readingCases()
{
    QFETCH(Service, service);
    QFETCH(ServiceList, fetching);
    QFETCH(QString, problem);
    QFETCH(QStringList, shown);
    Dashboard dashboard;
    AppModelInternals::setRequests(dashboard.model, fetching);
    // An empty problem means no entry at all, rather than an entry with an empty text.
    if (!problem.isEmpty())
        AppModelInternals::setProblems(dashboard.model, { { service, problem } });
    QuotaCard *card = dashboard.card(service);
    QCOMPARE(texts(card), shown);
    // text() returns the string that was set even when the label renders it as rich text, so
    // comparing texts cannot tell whether markup is interpreted. The format has to be checked as
    // well.
    QCOMPARE(labelWith(card, shown.last())->textFormat(), Qt::PlainText);
    const QList<QuotaDial *> all = dials(card);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first()->content().value, QStringLiteral("—"));
    QCOMPARE(all.first()->content().accent, Theme::secondary());
    // The share must be absent, not zero: 0 would be a real reading of nothing left.
    QVERIFY(!all.first()->content().percent);
    QCOMPARE(all.first()->size(), QSize(74, 64));
}

// While any fetch is live the button shows a spinner, is disabled and says so.
void QuotaDashboardTest::refreshButtonFollowsTheFetches()
{
    Dashboard dashboard;
    SurfaceStyle *button = dashboard.view.refreshButton();
    ProgressSpinner *spinner = button->findChild<ProgressSpinner *>();
    QCOMPARE(button->size(), QSize(30, 28));
    QCOMPARE(button->kind(), SurfaceStyle::Kind::plain);
    QCOMPARE(button->accessibleName(), QStringLiteral("刷新余量"));
    QCOMPARE(button->toolTip(), QStringLiteral("刷新余量"));
    QCOMPARE(button->label().symbol, QStringLiteral("arrow.clockwise"));
    QVERIFY(button->isEnabled());
    QVERIFY(!spinner->isVisible());
    // One status row throughout: a status after a status only changes texts.
    const QPointer<QuotaDial> statusDial = dials(dashboard.card(Service::codex)).first();

    // The click starts the model's refresh; Codex is asked even without a tool.
    QTest::mouseClick(button, Qt::LeftButton);
    // Checked straight after the click, without waiting: the request must be registered within the
    // click itself, or the busy state tested below would not be there yet.
    QVERIFY(dashboard.model.quotaRequests().contains(Service::codex));
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->toolTip(), QStringLiteral("正在刷新余量"));
    QVERIFY(spinner->isVisible());
    QVERIFY(spinner->isAnimating());
    QVERIFY(button->label().symbol.isEmpty());
    QCOMPARE(texts(dashboard.card(Service::codex)).last(), QStringLiteral("正在读取…"));

    // Waits for the requests of all services to end, since one that is still live keeps the button
    // disabled.
    QTRY_VERIFY(dashboard.model.quotaRequests().isEmpty());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->toolTip(), QStringLiteral("刷新余量"));
    QVERIFY(!spinner->isVisible());
    QVERIFY(!spinner->isAnimating());
    // The extra parentheses around the list keep the macro from splitting it at its commas.
    QCOMPARE(
        texts(dashboard.card(Service::codex)), (QStringList { QStringLiteral("暂无法读取"), codexMissing }));
    // The QPointer becomes null if the dial is deleted, so a rebuilt row fails even if the new
    // dial happens to get the old address. The comparison catches a second dial placed before the
    // first.
    QVERIFY(statusDial && dials(dashboard.card(Service::codex)).first() == statusDial);
}

// A first failure shows in the card; a failure after a success keeps the old
// reading and only changes the footer, whose tooltip is the problem.
void QuotaDashboardTest::failedRefreshKeepsTheReading()
{
    Credentials::save(QStringLiteral("sk-dashboard"), Service::deepSeek);
    Dashboard dashboard;
    // The lambda is called on the spot: it starts from the default timings and changes the balance
    // timeout alone. This comes before the first click, so all three refreshes below run with it.
    dashboard.model.setServiceTimings([] {
        ServiceTimings timings;
        timings.deepSeek.balanceTimeout = 5s;
        return timings;
    }());
    SurfaceStyle *button = dashboard.view.refreshButton();
    QuotaCard *card = dashboard.card(Service::deepSeek);
    const QString failure = QStringLiteral("DeepSeek 请求失败（HTTP 500）。");

    m_balanceStatus = 500;
    button->click();
    QTRY_VERIFY(dashboard.model.quotaRequests().isEmpty());
    QCOMPARE(texts(card), (QStringList { QStringLiteral("暂无法读取"), failure }));

    m_balanceStatus = 200;
    m_amount = "12.50";
    button->click();
    QTRY_VERIFY(dashboard.model.quotaRequests().isEmpty());
    // Built from the time stored in the snapshot, not from the clock, so a minute that passes
    // during the test does no harm. The same string is expected again after the failed refresh.
    const QString time
        = QLocale().toString(dashboard.model.quotas().value(Service::deepSeek).fetchedAt.toDateTime().time(),
            QStringLiteral("HH:mm"));
    QCOMPARE(texts(card), (QStringList { QStringLiteral("可用余额"), QStringLiteral("更新于"), time }));
    QCOMPARE(dials(card).first()->content().value, QStringLiteral("¥12.50"));
    // The label's parent is the footer row, which carries the tooltip; after a success it has to
    // be empty.
    QCOMPARE(labelWith(card, QStringLiteral("更新于"))->parentWidget()->toolTip(), QString());

    m_balanceStatus = 500;
    // With status 500 the handler replies before it reaches this amount, so 1.00 is not sent and
    // the dial must go on showing ¥12.50.
    m_amount = "1.00";
    button->click();
    QTRY_VERIFY(dashboard.model.quotaRequests().isEmpty());
    QCOMPARE(texts(card),
        (QStringList { QStringLiteral("可用余额"), QStringLiteral("刷新失败 · 上次更新"), time }));
    QCOMPARE(dials(card).first()->content().value, QStringLiteral("¥12.50"));
    QCOMPARE(
        plain(labelWith(card, QStringLiteral("刷新失败 · 上次更新"))->parentWidget()->toolTip()), failure);
    Credentials::remove(Service::deepSeek);
}

void QuotaDashboardTest::codexGrid_data()
{
    QTest::addColumn<Windows>("windows");
    QTest::addColumn<QList<QPoint>>("cells"); // (column, row) of each dial
    const Date reset = Date::fromDateTime(QDateTime(QDate(2026, 12, 21), QTime(14, 30)));
    QTest::newRow("one window") << Windows { window(42, reset) } << QList<QPoint> { { 0, 0 } };
    // 16 and 15 lie on either side of the colour limit: the first must be cyan, the second the
    // error colour.
    QTest::newRow("two windows") << Windows { window(16), window(15) }
                                 << QList<QPoint> { { 0, 0 }, { 1, 0 } };
    // The third window wraps to the first column of the second row. The middle one has no reset
    // time, so a date that leaks from a neighbouring cell is noticed.
    QTest::newRow("three windows") << Windows { window(16, reset), window(15), window(0, reset) }
                                   << QList<QPoint> { { 0, 0 }, { 1, 0 }, { 0, 1 } };
}

// At most two equal columns, filled row by row, each dial centred in its column;
// above 15 % left the figure is cyan, at 15 % and below the error colour.
void QuotaDashboardTest::codexGrid()
{
    QFETCH(Windows, windows);
    QFETCH(QList<QPoint>, cells);
    Dashboard dashboard;
    AppModelInternals::setQuotas(dashboard.model, { { Service::codex, rateLimits(windows) } });
    QuotaCard *card = dashboard.card(Service::codex);
    // Sizes and positions are read below, so the window has to be on screen and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard.view));
    const QList<QuotaDial *> all = dials(card);
    QCOMPARE(all.size(), windows.size());
    const int columns = qMin(int(windows.size()), 2);
    // The card has a margin of 12 on each side, and columns are 6 apart. For a card 310 wide with
    // two columns, inner is 286 and each column (286 - 6) / 2 = 140, which puts the centres at 12
    // + 70 = 82 and 12 + 146 + 70 = 228.
    const qreal inner = card->width() - 24;
    const qreal column = (inner - (columns - 1) * 6) / columns;
    // Holds the lowest edge of the first row, so dials of that row must come before the others in
    // the loop. bottom() is the last pixel row inside a box: with 76 here, a dial below has to
    // start at 88 or lower, leaving at least 11 clear rows.
    int firstRowBottom = 0;
    for (int i = 0; i < all.size(); ++i) {
        QuotaDial *dial = all.at(i);
        const CodexQuotaWindow &shown = windows.at(i);
        QCOMPARE(dial->size(), QSize(84, 77));
        QCOMPARE(dial->content().value, QString::number(shown.remaining) + QLatin1Char('%'));
        QCOMPARE(dial->content().caption, std::optional(shown.label));
        QCOMPARE(dial->content().percent, std::optional(shown.remaining));
        QCOMPARE(dial->content().accent, shown.remaining > 15 ? Theme::cyan() : Theme::error());
        const QRect box(dial->mapTo(card, QPoint(0, 0)), dial->size());
        const qreal centre = 12 + cells.at(i).x() * (column + 6) + column / 2;
        // QRect::center() rounds down to a whole pixel. A dial 84 wide with its left edge at 40
        // has its middle at 82, but center() gives 81, so half a pixel is added and the tolerance
        // takes up the rest.
        QVERIFY2(qAbs(box.center().x() + 0.5 - centre) <= 1.5, qPrintable(QString::number(box.center().x())));
        if (cells.at(i).y() == 0)
            firstRowBottom = qMax(firstRowBottom, box.bottom());
        else
            QVERIFY(box.top() > firstRowBottom + 11);
        // Read as one element, with the reset time when there is one.
        const QString name = dial->parentWidget()->accessibleName();
        // Comparing the two booleans tests both directions: the phrase must be there with a reset
        // time and missing without one.
        QCOMPARE(name.endsWith(QStringLiteral(" 12/21 14:30 重置")), shown.resetsAt.has_value());
        QVERIFY(name.startsWith(dial->content().value));
    }
    QCOMPARE(texts(card).first(), QStringLiteral("更新于"));
}

// Day 16 cannot be a month, so swapped day and month show up. 14:30 separates 12-hour from 24-hour
// clocks, and 9:05 shows whether the hour gets a leading zero.
void QuotaDashboardTest::timesFollowTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("reset"); // month, day, hour and minute
    QTest::addColumn<QString>("updated"); // hour and minute
    // The C locale is what an unset or POSIX locale gives: a Chinese form, not "16 12".
    QTest::newRow("C") << u"C"_qs << u"12月16日 14:30"_qs << u"09:05"_qs;
    QTest::newRow("POSIX") << u"POSIX"_qs << u"12月16日 14:30"_qs << u"09:05"_qs;
    QTest::newRow("Chinese") << u"zh_CN"_qs << u"12/16 14:30"_qs << u"09:05"_qs;
    QTest::newRow("American, 12-hour clock") << u"en_US"_qs << u"12/16 2:30 PM"_qs << u"9:05 AM"_qs;
    QTest::newRow("German, day first") << u"de_DE"_qs << u"16.12 14:30"_qs << u"09:05"_qs;
    QTest::newRow("Japanese, year first") << u"ja_JP"_qs << u"12/16 14:30"_qs << u"9:05"_qs;
}

// The Codex reset line and the footer time as the person's locale writes them.
void QuotaDashboardTest::timesFollowTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, reset);
    QFETCH(QString, updated);
    QLocale::setDefault(QLocale(locale));
    // Runs on every way out, including the early return of a failed check, so later tests get the
    // Chinese locale they expect. The locale itself is set before the Dashboard is built, so its
    // texts are made with it.
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); });
    Dashboard dashboard;
    const Date resetsAt = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(14, 30)));
    const Date fetchedAt = Date::fromDateTime(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
    AppModelInternals::setQuotas(
        dashboard.model, { { Service::codex, rateLimits({ window(42, resetsAt) }, fetchedAt) } });
    QuotaCard *card = dashboard.card(Service::codex);
    const QString cell = dials(card).first()->parentWidget()->accessibleName();
    QVERIFY2(cell.endsWith(u' ' + reset + u" 重置"_qs), qPrintable(cell));
    // The label must consist of the time alone; the card's texts are printed if none matches.
    QVERIFY2(labelWith(card, updated), qPrintable(texts(card).join(u" | "_qs)));
}

void QuotaDashboardTest::balanceReading_data()
{
    QTest::addColumn<Currencies>("currencies");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QStringList>("shown");
    const DeepSeekBalance::CurrencyBalance yuan { QStringLiteral("CNY"), QStringLiteral("128.40") };
    const DeepSeekBalance::CurrencyBalance dollars { QStringLiteral("USD"), QStringLiteral("3.00") };
    QTest::newRow("two currencies") << Currencies { yuan, dollars } << true << QStringLiteral("¥128.40")
                                    << QStringList { QStringLiteral("可用余额"), QStringLiteral("$3.00") };
    // An empty list still counts as a reading: the dial shows a dash and a message takes the place
    // of the title, although the account is marked available.
    QTest::newRow("none") << Currencies() << true << QStringLiteral("—")
                          << QStringList { QStringLiteral("余额未返回") };
    QTest::newRow("insufficient") << Currencies { yuan } << false << QStringLiteral("¥128.40")
                                  << QStringList { QStringLiteral("可用余额"), QStringLiteral("余额不足") };
}

// The first currency in the dial, the others as lines under the title, and
// "余额不足" in the error colour when the account cannot be used.
void QuotaDashboardTest::balanceReading()
{
    QFETCH(Currencies, currencies);
    QFETCH(bool, available);
    QFETCH(QString, figure);
    QFETCH(QStringList, shown);
    Dashboard dashboard;
    AppModelInternals::setQuotas(dashboard.model, { { Service::deepSeek, balance(currencies, available) } });
    QuotaCard *card = dashboard.card(Service::deepSeek);
    // Compares just the leading texts; the next line then requires the footer to follow directly,
    // so an extra currency line would fail. The time after it is the current one and is left
    // unchecked.
    QCOMPARE(texts(card).mid(0, shown.size()), shown);
    QCOMPARE(texts(card).at(shown.size()), QStringLiteral("更新于"));
    const QuotaDial *dial = dials(card).first();
    QCOMPARE(dial->size(), QSize(79, 73));
    QCOMPARE(dial->content().value, figure);
    QCOMPARE(dial->content().caption, std::optional(QStringLiteral("余额")));
    QVERIFY(!dial->content().percent);
    QCOMPARE(dial->content().accent, available ? Theme::cyan() : Theme::error());
    // fixedPitch() on the font tells what was requested, while QFontInfo tells what the system
    // resolved it to. Either is enough, since a monospaced family may be chosen by name without
    // the request flag.
    if (currencies.size() > 1)
        QCOMPARE(labelWith(card, QStringLiteral("$3.00"))->font().fixedPitch()
                || QFontInfo(labelWith(card, QStringLiteral("$3.00"))->font()).fixedPitch(),
            true);
    if (!available)
        QCOMPARE(labelWith(card, QStringLiteral("余额不足"))->palette().color(QPalette::WindowText),
            Theme::error());
}

// The tag and the cyan border sit on the card of the selected task's service,
// or of the default service when nothing is selected.
void QuotaDashboardTest::currentServiceFollowsTheSelection()
{
    Dashboard dashboard({ QStringLiteral("甲"), QStringLiteral("乙") });
    QVERIFY(QTest::qWaitForWindowExposed(&dashboard.view));
    const QList<TaskDocument> tasks = dashboard.model.tasks();
    // chooseService() applies to the selected task, so the second task moves to Codex while the
    // first task and the default service stay on DeepSeek. The selection is then cleared to start
    // from the default.
    dashboard.model.setSelection(tasks.at(1).id);
    dashboard.model.chooseService(Service::codex);
    dashboard.model.setSelection(std::nullopt);

    const QColor highlighted = over(Theme::cyan(), 0.48, Theme::header());
    // Goes through every service, so it also proves that the other cards have neither tag nor
    // highlighted border. A failed check leaves the lambda, and the steps after the call still
    // run.
    auto expectCurrent = [&](Service current) {
        for (const Service service : Service::allCases()) {
            QuotaCard *card = dashboard.card(service);
            const bool isCurrent = service == current;
            QCOMPARE(labelWith(card, QStringLiteral("当前任务")) != nullptr, isCurrent);
            const QColor border = borderOf(card);
            QVERIFY2(near(border, isCurrent ? highlighted : Theme::stroke()),
                qPrintable(service.rawValue() + QLatin1Char(' ') + border.name()));
        }
    };
    expectCurrent(Service::deepSeek); // the default service
    dashboard.model.setSelection(tasks.at(1).id);
    expectCurrent(Service::codex);
    dashboard.model.setSelection(tasks.at(0).id);
    expectCurrent(Service::deepSeek);
    dashboard.model.setSelection(std::nullopt);
    // With nothing selected the choice changes the default service, so the highlight moves without
    // a task being involved.
    dashboard.model.chooseService(Service::workBuddy);
    expectCurrent(Service::workBuddy);
    QCOMPARE(labelWith(dashboard.card(Service::workBuddy), QStringLiteral("当前任务"))
                 ->palette()
                 .color(QPalette::WindowText),
        Theme::cyan());
}

QTEST_MAIN(QuotaDashboardTest)
#include "tst_quota_dashboard.moc"
