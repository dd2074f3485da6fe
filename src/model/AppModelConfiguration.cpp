// Provider configuration: the credentials of WorkBuddy and DeepSeek, the
// location and model of the Codex tool.
#include "AppModel.h"
#include "platform/Error.h"
#include "store/Credentials.h"

#include <QFileInfo>
#include <algorithm>

// Validates and stores one service's configuration, then drops the results that depended on the
// old values. The Codex path and model go into the saved settings, while a token for another
// service goes to Credentials and is tracked in m_configured. Each check throws AppError before
// its branch stores anything, so a rejected entry changes nothing. clearCredential is the reverse
// of the token branch.
void AppModel::saveConfiguration(
    Service service, const QString &token, const QString &path, const QString &codexModel)
{
    if (service == Service(Service::codex)) {
        const QString trimmedPath = path.trimmed();
        if (!trimmedPath.isEmpty()) {
            const QFileInfo file(trimmedPath);
            if (!file.isFile() || !file.isExecutable())
                throw AppError(QStringLiteral("请选择可运行的 Codex CLI 文件。"));
        }
        // The path comparison and the old model must be taken before the update below overwrites
        // both settings.
        const bool pathChanged = trimmedPath != m_data.get().settings.codexPath;
        const QString oldModel = m_data.get().settings.codexModel;
        const QString newModel = codexModel.trimmed();
        m_data.update([&](LocalData &data) {
            data.settings.codexPath = trimmedPath;
            data.settings.codexModel = newModel;
        });

        const QString chosen = newModel.isEmpty() ? Service(Service::codex).defaultModel() : newModel;
        // A selected Codex task that used the setting follows it; one given
        // another model keeps it.
        const std::optional<TaskDocument> selected = task();
        const QString current = model();
        // With the setting going from "a" to "b", an idle Codex task on "a" moves to "b", while
        // one on "c" stays on "c".
        if (selected && selected->service == Service(Service::codex) && !isRunning(selected->id)
            && (current == Service(Service::codex).defaultModel() || current == oldModel)) {
            chooseModel(chosen);
        } else {
            // Writes the map directly, because chooseModel would also change the selected task and
            // returns without effect while that task runs.
            m_data.update([&](LocalData &data) { data.models.insert(Service::codex, chosen); });
        }
        save();

        // refreshQuota returns early while a request is registered, so a fetch using the old path
        // has to be removed first.
        if (pathChanged)
            invalidateQuota(Service::codex);
        refreshQuota(Service::codex);
        invalidateTest(Service::codex);
        return;
    }

    const QString trimmed = token.trimmed();
    if (!trimmed.isEmpty()) {
        if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.isSpace(); }))
            throw AppError(QStringLiteral("凭据中不能包含空格或换行。"));
        Credentials::save(trimmed, service);
        // Must precede refreshQuota, which skips DeepSeek unless it is in this set.
        m_configured.update([&](QSet<Service> &configured) { configured.insert(service); });
        // The notice that asked for this credential has been answered.
        if (m_notice.get() == missingCredentialText(service))
            m_notice.set(std::nullopt);
        invalidateQuota(service);
        refreshQuota(service);
    }
    // An empty field keeps the stored credential.
    invalidateTest(service);
}

void AppModel::clearCredential(Service service)
{
    Credentials::remove(service);
    if (m_configured.get().contains(service))
        m_configured.update([&](QSet<Service> &configured) { configured.remove(service); });
    invalidateQuota(service);
    invalidateTest(service);
}
