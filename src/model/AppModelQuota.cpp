// Quota refreshes (DeepSeek balance, Codex rate limits) and connection tests.
#include "AppModel.h"
#include "platform/ScratchFolder.h"
#include "platform/Error.h"

using namespace std::chrono_literals;

namespace {

const QString codexMissing = QStringLiteral("找不到 Codex CLI。请安装后在左侧「模型配置」中选择可执行文件。");

// The text shown for a failure, whatever was thrown.
QString failureText(std::exception_ptr failure)
{
    try {
        // Rethrowing recovers the type hidden in the exception_ptr, and the handlers are tried in
        // order, with the catch-all last.
        std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("发生未知错误。");
    }
}

} // namespace

void AppModel::refreshQuotas()
{
    refreshQuota(Service::codex);
    refreshQuota(Service::deepSeek);
}

// Allows one fetch per service at a time: the entry in m_quotaRequests blocks further calls until
// fetchQuota ends or invalidateQuota removes it. DeepSeek without a credential is skipped and no
// problem is reported.
void AppModel::refreshQuota(Service service)
{
    if (service == Service(Service::workBuddy)) // no figure is offered
        return;
    if (m_quotaRequests.get().contains(service))
        return;
    if (service == Service(Service::deepSeek) && !m_configured.get().contains(Service::deepSeek))
        return;
    // The handle is registered before the coroutine starts, so fetchQuota can recognise its own
    // entry when it ends.
    const FetchHandle handle;
    m_quotaRequests.update([&](QHash<Service, FetchHandle> &requests) { requests.insert(service, handle); });
    // Owned by its own frame: the coroutine frees itself when it ends.
    fetchQuota(service, handle);
}

// Obtains the DeepSeek balance or the Codex limits and publishes either a snapshot or a problem
// text. Failures on the way are thrown, so they meet in one handler and the clean-up after it
// still runs.
QCoro::Task<> AppModel::fetchQuota(Service service, FetchHandle handle)
{
    const auto working = m_lifetime.working();
    // The frame holds its own share of the flag, so it can still be read after an await when the
    // model is gone. Members may be touched only while it is true.
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    const ServiceTimings timings = m_serviceTimings;
    try {
        // Hands control back to the caller of refreshQuota before any work, so the proxy,
        // credential and path are read after the caller's changes.
        co_await sleepFor(0ms, handle.cancellation());
        if (!*alive)
            co_return;
        applyProxy();
        QuotaSnapshot snapshot;
        if (service == Service(Service::deepSeek)) {
            DeepSeekClient client;
            client.cancellation = handle.cancellation();
            client.timing = timings.deepSeek;
            const QString credential = token(Service::deepSeek);
            DeepSeekBalance balance = co_await client.balance(credential);
            // A cancel can arrive just as the balance does. Throwing here keeps a figure fetched
            // with an old credential from reappearing after invalidateQuota cleared it.
            handle.cancellation().throwIfCancelled();
            snapshot.reading = QuotaSnapshot::Reading::balance(std::move(balance));
        } else {
            QList<CodexQuotaWindow> windows;
            {
                // The inner block keeps the folder object alive across the await that uses its
                // location, and ends it before the result is examined.
                const ScratchFolder scratch;
                const std::optional<QUrl> executable
                    = CodexClient::executable(m_data.get().settings.codexPath);
                if (!executable)
                    throw AppError(codexMissing);
                const CodexClient client(timings.codex);
                windows = co_await client.limits(*executable, scratch.url(), handle.cancellation());
            }
            // An empty list counts as a failure, so an older snapshot is kept and a problem is
            // shown instead of an empty reading.
            if (windows.isEmpty())
                throw AppError(QStringLiteral("当前 Codex 账户未返回限额。"));
            handle.cancellation().throwIfCancelled();
            snapshot.reading = QuotaSnapshot::Reading::rateLimits(std::move(windows));
        }
        if (!*alive)
            co_return;
        snapshot.fetchedAt = Date::now();
        m_quotas.update([&](QHash<Service, QuotaSnapshot> &quotas) { quotas.insert(service, snapshot); });
        if (m_quotaProblems.get().contains(service))
            m_quotaProblems.update([&](QHash<Service, QString> &problems) { problems.remove(service); });
    } catch (...) {
        // Whatever was thrown, the request must end below, or the refresh
        // would show as running forever. A cancelled refresh ends silently; an
        // older snapshot stays beside a new problem.
        if (*alive && !handle.isCancelled()) {
            const QString text = failureText(std::current_exception());
            m_quotaProblems.update(
                [&](QHash<Service, QString> &problems) { problems.insert(service, text); });
        }
    }
    // A cancelled refresh leaves the map alone: its entry was removed before the
    // cancel, and a newer refresh may hold it now.
    if (!*alive || handle.isCancelled())
        co_return;
    if (m_quotaRequests.get().contains(service) && m_quotaRequests.get().value(service) == handle)
        m_quotaRequests.update([&](QHash<Service, FetchHandle> &requests) { requests.remove(service); });
}

// Forgets the figure and the problem of a service and cancels its fetch. It starts no new one: a
// caller that wants a fresh figure calls refreshQuota afterwards.
void AppModel::invalidateQuota(Service service)
{
    if (m_quotaRequests.get().contains(service)) {
        // Copied out first, because removing the entry destroys the handle in the map and cancel
        // still needs one.
        const FetchHandle handle = m_quotaRequests.get().value(service);
        m_quotaRequests.update([&](QHash<Service, FetchHandle> &requests) { requests.remove(service); });
        handle.cancel();
    }
    if (m_quotas.get().contains(service))
        m_quotas.update([&](QHash<Service, QuotaSnapshot> &quotas) { quotas.remove(service); });
    if (m_quotaProblems.get().contains(service))
        m_quotaProblems.update([&](QHash<Service, QString> &problems) { problems.remove(service); });
}

// One test is current across all services, since m_testing and m_verificationID hold single
// values. If DeepSeek is being tested under id A and Codex is then started under id B, the
// DeepSeek test finds B when it ends and stores no feedback.
void AppModel::testConnection(Service service)
{
    const QUuid testID = QUuid::createUuid();
    m_verificationID.set(testID);
    m_testing.set(service);
    if (m_feedback.get().contains(service))
        m_feedback.update([&](QHash<Service, Feedback> &feedback) { feedback.remove(service); });
    // Never cancelled: a stale test is kept from reporting by its id instead.
    verify(service, testID);
}

// Makes one call that needs the service to answer, then turns the outcome into feedback. Each case
// sets success only after its await has returned, so an empty success later means that something
// was thrown.
QCoro::Task<> AppModel::verify(Service service, QUuid testID)
{
    const auto working = m_lifetime.working();
    const std::shared_ptr<bool> alive = m_lifetime.alive;
    // This cancellation belongs to the model and not to a single test, so starting another test
    // does not interrupt the calls of this one.
    const Cancellation cancellation = m_lifetime.shutdown;
    const ServiceTimings timings = m_serviceTimings;
    std::optional<QString> success;
    QStringList models;
    QString failure;
    try {
        co_await sleepFor(0ms, cancellation);
        if (!*alive)
            co_return;
        applyProxy();
        switch (service) {
        case Service::workBuddy: {
            WorkBuddyClient client;
            client.cancellation = cancellation;
            client.timing = timings.workBuddy;
            co_await client.check(token(Service::workBuddy));
            success = QStringLiteral("WorkBuddy 本地助理在线。");
            break;
        }
        case Service::deepSeek: {
            DeepSeekClient client;
            client.cancellation = cancellation;
            client.timing = timings.deepSeek;
            // The list stays in a local until the id has been checked, so a superseded test cannot
            // replace the stored models.
            models = co_await client.models(token(Service::deepSeek));
            success = QStringLiteral("连接成功，已获取 ") + QString::number(models.size())
                + QStringLiteral(" 个模型。");
            break;
        }
        case Service::codex: {
            const ScratchFolder scratch;
            const std::optional<QUrl> executable = CodexClient::executable(m_data.get().settings.codexPath);
            if (!executable)
                throw AppError(codexMissing);
            const CodexClient client(timings.codex);
            co_await client.check(*executable, scratch.url(), cancellation);
            success = QStringLiteral("检测到 Codex CLI 已登录。");
            break;
        }
        }
    } catch (...) {
        // Whatever was thrown, the test must end below, or it would show as
        // running forever.
        failure = failureText(std::current_exception());
    }
    // The flag is tested first because m_verificationID is itself a member and may be read only
    // while the model exists.
    if (!*alive || m_verificationID.get() != testID)
        co_return;

    if (success) {
        if (service == Service(Service::deepSeek)) {
            m_data.update([&](LocalData &data) { data.settings.deepSeekModels = models; });
            const std::optional<TaskDocument> selected = task();
            const Service current = selected ? selected->service : m_data.get().defaultService;
            // An idle DeepSeek task on "x" with the list "y", "z" gives false, and "y" is chosen
            // below. An empty list gives true, which also keeps first() from being called on it.
            const bool keep = current != Service(Service::deepSeek) || (selected && isRunning(selected->id))
                || models.contains(model()) || models.isEmpty();
            if (keep) {
                save();
            } else {
                // The model in use is gone from the account: take the usual one.
                chooseModel(models.contains(QStringLiteral("deepseek-flash"))
                        ? QStringLiteral("deepseek-flash")
                        : models.first());
            }
        }
        const Feedback feedback { *success, true };
        m_feedback.update([&](QHash<Service, Feedback> &all) { all.insert(service, feedback); });
        // Comes after the feedback is stored and does nothing for WorkBuddy or while a fetch for
        // the service is already registered.
        refreshQuota(service);
    } else {
        const Feedback feedback { failure, false };
        m_feedback.update([&](QHash<Service, Feedback> &all) { all.insert(service, feedback); });
    }
    // The id is compared again because the updates above call other code, and a test begun
    // meanwhile must keep its own mark.
    if (m_verificationID.get() == testID && m_testing.get())
        m_testing.set(std::nullopt);
}

void AppModel::invalidateTest(Service service)
{
    if (m_feedback.get().contains(service))
        m_feedback.update([&](QHash<Service, Feedback> &feedback) { feedback.remove(service); });
    if (m_testing.get() == service) {
        // A fresh id makes the running verify stale, so it ends without reporting on a
        // configuration that has since changed. A test of another service keeps its id and still
        // reports.
        m_verificationID.set(QUuid::createUuid());
        m_testing.set(std::nullopt);
    }
}
