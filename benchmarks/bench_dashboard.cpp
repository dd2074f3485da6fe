// The quota dashboard taking in a refresh: from both fetches running to the
// DeepSeek balance and three Codex windows on screen, the model's changes
// applied as a finished refresh makes them, the layout settled and the whole
// dashboard painted. Measured in main-thread CPU time and wall time.
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "ui/quota/QuotaDashboard.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <time.h>
#include <vector>

// Changes the model's quota state in the steps a finishing fetch takes.
struct AppModelInternals
{
    static void startFetches(AppModel &model)
    {
        model.m_quotas.set({});
        model.m_quotaRequests.set({ { Service::codex, {} }, { Service::deepSeek, {} } });
    }
    static void finish(AppModel &model, Service service, const QuotaSnapshot &snapshot)
    {
        model.m_quotas.update(
            [&](QHash<Service, QuotaSnapshot> &quotas) { quotas.insert(service, snapshot); });
        model.m_quotaRequests.update(
            [&](QHash<Service, AppModel::FetchHandle> &requests) { requests.remove(service); });
    }
};

namespace {
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    QTemporaryDir folder;
    AppModel model(QUrl::fromLocalFile(folder.filePath(QStringLiteral("tasks.json"))));
    QuotaDashboard dashboard(model);
    dashboard.resize(334, 800);
    dashboard.show();
    settle();

    DeepSeekBalance balance;
    balance.isAvailable = true;
    balance.balanceInfos = { { QStringLiteral("CNY"), QStringLiteral("128.40") },
        { QStringLiteral("USD"), QStringLiteral("3.00") } };
    auto window = [](const char *id, const char *label, int remaining) {
        return CodexQuotaWindow { QString::fromLatin1(id), QString::fromUtf8(label), remaining, Date::now() };
    };
    const QList<CodexQuotaWindow> windows { window("primary", "5 小时", 64), window("secondary", "每周", 15),
        window("spend", "额度", 88) };

    const int runs = 200;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < runs + 10; ++i) {
        AppModelInternals::startFetches(model);
        settle();
        const Date at { double(i) }; // a new time each run, so every reading is new
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadMilliseconds();
        AppModelInternals::finish(model, Service::codex, { QuotaSnapshot::Reading::rateLimits(windows), at });
        AppModelInternals::finish(model, Service::deepSeek, { QuotaSnapshot::Reading::balance(balance), at });
        QCoreApplication::sendPostedEvents(); // layout requests
        dashboard.repaint();
        const double cpuMs = threadMilliseconds() - cpuStart;
        const double wallMs
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i >= 10) { // the first runs warm caches (fonts, symbols)
            cpu.push_back(cpuMs);
            wall.push_back(wallMs);
        }
    }
    std::printf(
        "dashboard refresh to painted frame (balance + 3 Codex windows), %d runs: main-thread CPU median "
        "%.2f ms, p95 %.2f ms; wall median %.2f ms, p95 %.2f ms (target < 5 ms)\n",
        runs, percentile(cpu, 0.5), percentile(cpu, 0.95), percentile(wall, 0.5), percentile(wall, 0.95));
    return 0;
}
