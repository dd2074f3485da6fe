#pragma once

#include "AsyncHandle.h"
#include "LiveThinking.h"
#include "Observed.h"
#include "ReadFile.h"
#include "ServiceTimings.h"
#include "StartupReads.h"
#include "quota/QuotaSnapshot.h"
#include "store/LocalData.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <future>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class OpenPanel;
class SavePanel;

// The one object holding everything the window shows; carries out every user
// operation. Main thread only.
//
// Every stored property has one change signal, emitted by every write (writes
// of an equal value are skipped for the properties that compare). Views read
// the getters and redraw on the signals; derived values (tasks(), model(), ...)
// change with the signals of the properties they read.
//
// The operations live in several files by subject: AppModel.cpp (construction,
// state, the task file), AppModelEditing.cpp (task editing), and later files
// for sending, runs, provider configuration and quotas.
class TaskFileWriter;

class AppModel : public QObject
{
    Q_OBJECT

public:
    // Composer state of one task, or of the task not yet created.
    struct Draft
    {
        QString text;
        QList<QUrl> files; // reference files, at most six
        QString skillMode = QStringLiteral("auto");

        friend bool operator==(const Draft &, const Draft &) = default;
    };

    // The result of the last connection test of a service.
    struct Feedback
    {
        QString text;
        bool success = false;

        friend bool operator==(const Feedback &, const Feedback &) = default;
    };

    // The modal sheet on screen.
    class Sheet
    {
    public:
        enum class Kind { configure, settings, workspaces };

        static Sheet configure(Service service) { return Sheet(Kind::configure, service); }
        static Sheet settings() { return Sheet(Kind::settings, std::nullopt); }
        static Sheet workspaces() { return Sheet(Kind::workspaces, std::nullopt); }

        Kind kind() const { return m_kind; }
        // The service being configured; none for the other sheets.
        std::optional<Service> service() const { return m_service; }
        QString id() const;

        friend bool operator==(const Sheet &, const Sheet &) = default;

    private:
        Sheet(Kind kind, std::optional<Service> service) : m_kind(kind), m_service(service) { }
        Kind m_kind;
        std::optional<Service> m_service;
    };

    using RunHandle = AsyncHandle;
    using FetchHandle = AsyncHandle;

    // How a run ended.
    enum class RunOutcome { replied, failed, stopped };

    // storage: the task file to use; none means tasks.json in the application
    // data folder. Reads the file and the keyring before returning.
    explicit AppModel(std::optional<QUrl> storage = std::nullopt, QObject *parent = nullptr);
    // Takes the reads begun earlier, waiting for whichever has not finished.
    explicit AppModel(StartupReads reads, QObject *parent = nullptr);
    ~AppModel() override;

    // tasks.json in the application data folder.
    static QUrl defaultStorage();

    // The platform's file and folder picker; without one the two choose
    // operations do nothing.
    void setOpenPanel(std::shared_ptr<OpenPanel> panel);
    // The same picker, for views that choose a file themselves.
    const std::shared_ptr<OpenPanel> &openPanel() const { return m_openPanel; }
    // The platform's panel for saving a file; views that save ask it, or a
    // file dialog of their own without one.
    void setSavePanel(std::shared_ptr<SavePanel> panel) { m_savePanel = std::move(panel); }
    const std::shared_ptr<SavePanel> &savePanel() const { return m_savePanel; }

    // --- Stored properties views read ----------------------------------------
    const LocalData &data() const { return m_data.get(); }
    const QUrl &storage() const { return m_storage; }
    // Blocks until every change so far is on disk (or failed, in storageIssue).
    // Changes are written on a thread of their own; quitting waits the same way.
    void flushSaves();
    // Whether every task's messages are decoded. A start from the outline of
    // the task file (StartupReads::Messages::later) has the task list at once
    // and the messages later: a task's own the moment it is selected or
    // changed, all of them once loadHistory() has decoded the rest. Until
    // then a search matches titles and the messages of tasks already opened,
    // and runs again when the rest is in; changes are kept and the first save
    // waits for the rest, so the file is never written with messages missing.
    bool historyLoaded() const { return m_historyLoaded.get(); }
    // Begins decoding the rest of the history on a thread of its own (the
    // application calls it once its first frame is painted). Once only.
    void loadHistory();
    // What that decoding gives: every task's messages in file order; or, when
    // the outline came from a cache that does not describe the file after
    // all, the whole record read again from the file; neither when the file
    // is not valid.
    struct HistoryRest
    {
        std::optional<QList<QList<Message>>> messages;
        std::optional<LocalData> replacement;
    };
    const QHash<QUuid, RunHandle> &runs() const { return m_runs.get(); }
    const QHash<QUuid, QString> &liveReplies() const { return m_liveReplies.get(); }
    // The reasoning of running replies, once some has arrived.
    const QHash<QUuid, LiveThinking> &liveThinking() const { return m_liveThinking.get(); }
    // What a run waits for instead of its reply (an automatic retry), while it does.
    const QHash<QUuid, QString> &runNotes() const { return m_runNotes.get(); }
    const QHash<Service, FetchHandle> &quotaRequests() const { return m_quotaRequests.get(); }
    const std::optional<QUuid> &selection() const { return m_selection.get(); }
    bool searchVisible() const { return m_searchVisible.get(); }
    const QString &query() const { return m_query.get(); }
    const std::optional<Sheet> &sheet() const { return m_sheet.get(); }
    const QHash<Service, Feedback> &feedback() const { return m_feedback.get(); }
    const std::optional<Service> &testing() const { return m_testing.get(); }
    const std::optional<QString> &notice() const { return m_notice.get(); }
    const std::optional<QString> &storageIssue() const { return m_storageIssue.get(); }
    const QSet<Service> &configured() const { return m_configured.get(); }
    const QHash<Service, QuotaSnapshot> &quotas() const { return m_quotas.get(); }
    const QHash<Service, QString> &quotaProblems() const { return m_quotaProblems.get(); }

    // --- Stored properties views write directly --------------------------------
    // Selecting a task decodes its messages if they are not yet.
    void setSelection(std::optional<QUuid> selection);
    void setSearchVisible(bool visible) { m_searchVisible.set(visible); }
    void setQuery(QString query) { m_query.set(std::move(query)); }
    void setSheet(std::optional<Sheet> sheet) { m_sheet.set(std::move(sheet)); }
    void setNotice(std::optional<QString> notice) { m_notice.set(std::move(notice)); }
    // The service whose configuration mends a problem or notice text: a
    // missing, rejected or insufficient credential. None for other texts.
    static std::optional<Service> credentialProblemOf(const QString &text);
    // What a send without the service's credential is refused with.
    static QString missingCredentialText(Service service);

    // --- Derived values ------------------------------------------------------
    // The selected task, if it exists.
    std::optional<TaskDocument> task() const;
    // Tasks matching the search text, newest first (equal times in file order).
    QList<TaskDocument> tasks() const;
    // The model of the selected task, or the one a new task would get.
    QString model() const;
    // The work folder of the selected task, or the one a new task would get.
    std::optional<QUrl> folder() const;
    // The composer text and skill mode of the current draft; writing one keeps the rest.
    QString input() const { return currentDraft().text; }
    void setInput(QString text);
    QString skillMode() const { return currentDraft().skillMode; }
    void setSkillMode(QString mode);
    // The reference files of the current draft (change with newDraftChanged and draftsChanged).
    QList<QUrl> files() const { return currentDraft().files; }
    // Whether the composer's message may be sent now.
    bool canSend() const;
    // Why files of the current draft's last attach were refused (each names its file).
    QStringList refusedFiles() const;
    // How many attached files are being read (they join the draft once read).
    int filesReading() const { return m_filesReading.get(); }
    // The attached file as read, while it is in a draft.
    std::optional<ReadFile> readFile(const QUrl &location) const;
    // Whether DeepSeek thinks deeply before answering: in the selected task,
    // or in the new task. Writing it also makes it the choice for new tasks.
    bool thinking() const;
    void setThinking(bool thinking);
    // Whether the task's run is live.
    bool isRunning(const QUuid &taskID) const { return m_runs.get().contains(taskID); }

    // --- Task editing --------------------------------------------------------
    void deleteTask(const QUuid &taskID);
    void chooseService(Service service);
    void chooseModel(const QString &model);
    QStringList models(Service service) const;
    void chooseFolder();
    void setFolder(std::optional<QUrl> folder);
    void chooseFiles();
    // Reads the files on a worker thread; those accepted then join the
    // draft they were attached to, the others are refused (refusedFiles).
    void addFiles(const QList<QUrl> &locations);
    void removeFile(const QUrl &location);

    // --- Sending and runs (AppModelSending.cpp, AppModelRuns.cpp) ---------------
    // Sends the composer's message; a refusal is shown in notice.
    void send();
    // Runs the selected task again when its last message is the user's.
    void retry();
    // Cancels the selected task's run; the run records the stop itself.
    void stop();

    // --- Provider configuration (AppModelConfiguration.cpp) ---------------------
    // Saves what the configuration sheet holds: the credential for WorkBuddy and
    // DeepSeek, the tool path and model for Codex. Throws the refusal to show.
    void saveConfiguration(Service service, const QString &token, const QString &path, const QString &codexModel);
    // Deletes the service's stored credential. Throws the keyring's error.
    void clearCredential(Service service);

    // --- Network proxy (AppModelProxy.cpp) ------------------------------------------
    // Why the proxy setting cannot be saved or tested (an empty host, a bad
    // port), or none.
    static std::optional<QString> proxyProblem(const ProxySetting &setting);
    // Saves the proxy setting; a typed password replaces the stored one, an
    // empty field keeps it, and no user name removes it. Requests started from
    // now on use it. Throws the refusal to show.
    void saveProxy(const ProxySetting &setting, const QString &password);
    // Whether the keyring holds a proxy password. Throws the keyring's error.
    bool hasProxyPassword() const;
    // Reaches the service through the proxy as typed (the stored password
    // when none is typed), without saving; the outcome goes to proxyFeedback.
    // Throws the refusal to show instead of starting.
    void testProxy(const ProxySetting &setting, const QString &password, Service service);
    const std::optional<Feedback> &proxyFeedback() const { return m_proxyFeedback.get(); }
    bool proxyTesting() const { return m_proxyTesting.get(); }

    // --- Quotas and connection tests (AppModelQuota.cpp) -------------------------
    // Refreshes the Codex and then the DeepSeek quota.
    void refreshQuotas();
    // Checks that the service can be reached; the outcome goes to feedback.
    void testConnection(Service service);

    // --- Ending ----------------------------------------------------------------
    // Ends all work for good: from now on no run, quota refresh or connection
    // test changes anything, and each is cancelled (a Codex child as when its
    // task is stopped). Returns once every one has ended, its scratch folder is
    // gone and no child process is left, running the event loop meanwhile;
    // children that ignore the stop are killed within about a second. Then
    // every change is on disk, however long the last write takes. The
    // destructor does the same for work still live.
    void shutDown();

    // The durations of the service clients the model makes (tests shorten them).
    const ServiceTimings &serviceTimings() const { return m_serviceTimings; }
    void setServiceTimings(const ServiceTimings &timings) { m_serviceTimings = timings; }

signals:
    void dataChanged();
    void canWriteChanged();
    void newDraftChanged();
    void draftsChanged();
    void defaultFolderChanged();
    void runsChanged();
    void liveRepliesChanged();
    void liveThinkingChanged();
    void runNotesChanged();
    void runningServicesChanged();
    void verificationIDChanged();
    void quotaRequestsChanged();
    void selectionChanged();
    void searchVisibleChanged();
    void queryChanged();
    void sheetChanged();
    void feedbackChanged();
    void testingChanged();
    void noticeChanged();
    void storageIssueChanged();
    void configuredChanged();
    void quotasChanged();
    void quotaProblemsChanged();
    void historyLoadedChanged();
    void refusedFilesChanged();
    void filesReadingChanged();
    void proxyFeedbackChanged();
    void proxyTestingChanged();

    // A run ended and its outcome is stored: the reply, or the problem (and
    // any partial text); the task no longer runs.
    void runEnded(const QUuid &taskID, AppModel::RunOutcome outcome);

private:
    // Tests reach the internal state through this (each test defines it).
    friend struct AppModelInternals;

    template<typename T> using Compared = Observed<AppModel, T, true>;
    template<typename T> using Uncompared = Observed<AppModel, T, false>;

    // --- Internal derived values and helpers -----------------------------------
    Draft currentDraft() const;
    void setCurrentDraft(Draft draft);
    // The selected task's run is live: editing it is locked.
    bool selectedTaskIsRunning() const;
    // The keyring credential of the service; throws the keyring's error, or
    // AppError asking the user to fill it in when none is stored.
    QString token(Service service) const;

    // Reads attached files off the main thread, then adds them to the draft
    // of `draftKey` (none: the new task's).
    QCoro::Task<> readFiles(std::optional<QUuid> draftKey, QList<QUrl> locations);
    // Forgets what was read of files no draft holds any more.
    void forgetUnattachedFiles();

    // The folder beside the task file that holds the work folders made for
    // Codex tasks without a chosen one.
    QUrl workspacesFolder() const;

    // --- The task file ---------------------------------------------------------
    void load(StartupReads::FileRead file);
    // Never writes over a file the user may still recover.
    void refuseWriting();
    // Decodes the task's messages from the mapped file if they are not yet.
    void readMessagesOf(const QUuid &taskID);
    // Takes in the rest of the history, waiting for it (or decoding it here
    // when loadHistory() has not begun); then makes the save that waited.
    void completeHistory();
    // Writes data to storage unless writing is off; failures go to storageIssue.
    void save();
    // Applies change to a copy of the task with that id and saves.
    template<typename Change> void edit(const QUuid &taskID, Change &&change);
    // Replaces the task with the same id, or appends it; then saves.
    void upsert(TaskDocument task);

    // --- Sending and runs (AppModelSending.cpp, AppModelRuns.cpp) ---------------
    // Throws the reason the service cannot take a message now.
    void preflight(Service service) const;
    // Gives a Codex task its automatic work folder, or checks the chosen one.
    void prepareWorkspace(TaskDocument &task) const;
    // Registers the task's run and launches it once control returns to the loop.
    void start(const TaskDocument &task);
    QCoro::Task<> run(TaskDocument task, RunHandle handle);
    // A service's reply; only DeepSeek fills in more than the text.
    struct ServiceReply
    {
        QString text;
        QString reasoning;
        std::optional<std::chrono::milliseconds> thought;
        std::optional<TokenUsage> usage;
        bool truncated = false;
    };
    QCoro::Task<ServiceReply> exchange(TaskDocument task, RunHandle handle);
    void finishRun(const QUuid &taskID, const RunHandle &handle);

    // --- Network proxy (AppModelProxy.cpp) ------------------------------------------
    // Puts the saved proxy setting in effect unless it already is, reading its
    // password from the keyring. Called before each run, refresh and test.
    void applyProxy();
    QCoro::Task<> checkProxy(NetworkProxy proxy, Service service, QUuid testID);

    // --- Quotas and connection tests (AppModelQuota.cpp) -------------------------
    void refreshQuota(Service service);
    void invalidateQuota(Service service);
    void invalidateTest(Service service);
    QCoro::Task<> fetchQuota(Service service, FetchHandle handle);
    QCoro::Task<> verify(Service service, QUuid testID);

    // --- Stored properties, in declaration order -------------------------------
    // Each is changed only through set() or update(), which emit its signal.
    Uncompared<LocalData> m_data { this, &AppModel::dataChanged };
    const QUrl m_storage;
    Compared<bool> m_canWrite { this, &AppModel::canWriteChanged, true };
    Uncompared<Draft> m_newDraft { this, &AppModel::newDraftChanged };
    Uncompared<QHash<QUuid, Draft>> m_drafts { this, &AppModel::draftsChanged };
    Compared<std::optional<QUrl>> m_defaultFolder { this, &AppModel::defaultFolderChanged };
    Compared<QHash<QUuid, RunHandle>> m_runs { this, &AppModel::runsChanged };
    Compared<QHash<QUuid, QString>> m_liveReplies { this, &AppModel::liveRepliesChanged };
    Compared<QHash<QUuid, LiveThinking>> m_liveThinking { this, &AppModel::liveThinkingChanged };
    Compared<QHash<QUuid, QString>> m_runNotes { this, &AppModel::runNotesChanged };
    Compared<QHash<QUuid, Service>> m_runningServices { this, &AppModel::runningServicesChanged };
    Compared<QUuid> m_verificationID { this, &AppModel::verificationIDChanged, QUuid::createUuid() };
    Compared<QHash<Service, FetchHandle>> m_quotaRequests { this, &AppModel::quotaRequestsChanged };
    Compared<std::optional<QUuid>> m_selection { this, &AppModel::selectionChanged };
    Compared<bool> m_searchVisible { this, &AppModel::searchVisibleChanged, false };
    Compared<QString> m_query { this, &AppModel::queryChanged };
    Compared<std::optional<Sheet>> m_sheet { this, &AppModel::sheetChanged };
    Uncompared<QHash<Service, Feedback>> m_feedback { this, &AppModel::feedbackChanged };
    Compared<std::optional<Service>> m_testing { this, &AppModel::testingChanged };
    Compared<std::optional<QString>> m_notice { this, &AppModel::noticeChanged };
    Compared<std::optional<QString>> m_storageIssue { this, &AppModel::storageIssueChanged };
    Compared<QSet<Service>> m_configured { this, &AppModel::configuredChanged };
    Uncompared<QHash<Service, QuotaSnapshot>> m_quotas { this, &AppModel::quotasChanged };
    Compared<QHash<Service, QString>> m_quotaProblems { this, &AppModel::quotaProblemsChanged };
    Compared<bool> m_historyLoaded { this, &AppModel::historyLoadedChanged, true };
    // The refusals and the draft they belong to.
    struct Refusals
    {
        std::optional<QUuid> draftKey;
        QStringList reasons;
        friend bool operator==(const Refusals &, const Refusals &) = default;
    };
    Compared<Refusals> m_refusals { this, &AppModel::refusedFilesChanged };
    Compared<int> m_filesReading { this, &AppModel::filesReadingChanged, 0 };
    Compared<std::optional<Feedback>> m_proxyFeedback { this, &AppModel::proxyFeedbackChanged };
    Compared<bool> m_proxyTesting { this, &AppModel::proxyTestingChanged, false };
    QUuid m_proxyTestID; // the latest proxy test; an older one reports nothing
    std::optional<ProxySetting> m_appliedProxy; // the setting in effect, once one was applied
    QHash<QUrl, ReadFile> m_readFiles;

    std::shared_ptr<OpenPanel> m_openPanel;
    std::shared_ptr<SavePanel> m_savePanel;

    // Made at the first save; outlives the runs ended at destruction, whose
    // last changes it still writes before the model is gone.
    std::unique_ptr<TaskFileWriter> m_writer;
    TaskFileWriter &writer();

    // While the history is not all in (see historyLoaded()): the file as
    // mapped, the tasks whose messages are still only there (id: index of the
    // task in the file), every task's messages decoded on a thread, and
    // whether a save waits for them.
    std::shared_ptr<const StartupReads::MappedHistory> m_history;
    QHash<QUuid, qsizetype> m_unread;
    std::future<HistoryRest> m_rest;
    bool m_saveWaiting = false;

    // The last search, to narrow the next one while typing. Valid only for
    // the record it was made on: data's generation changes with every write.
    struct LastSearch
    {
        quint64 generation = 0;
        QString folded; // the trimmed query, case-folded
        QList<qsizetype> matches;
    };
    mutable LastSearch m_lastSearch;

    ServiceTimings m_serviceTimings;

    // Ends the model's asynchronous work (see shutDown()). Declared last, so
    // its destructor runs before any other member is destroyed. A coroutine
    // resumed after the end sees `alive` false and touches nothing; each
    // holds a Working for as long as its frame lives, so the end can wait for
    // every frame to finish.
    struct Lifetime
    {
        // Counts one live coroutine of the model.
        class Working
        {
        public:
            explicit Working(std::shared_ptr<int> count) : m_count(std::move(count)) { ++*m_count; }
            Working(const Working &) = delete;
            Working &operator=(const Working &) = delete;
            ~Working() { --*m_count; }

        private:
            std::shared_ptr<int> m_count;
        };

        explicit Lifetime(AppModel *model) : model(model) { }
        Lifetime(const Lifetime &) = delete;
        Lifetime &operator=(const Lifetime &) = delete;
        ~Lifetime() { end(); }

        Working working() const { return Working(frames); }
        void end();

        AppModel *model;
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        std::shared_ptr<int> frames = std::make_shared<int>(0);
        Cancellation shutdown; // connection tests, which no handle holds
    };
    Lifetime m_lifetime { this };
};

template<typename Change> void AppModel::edit(const QUuid &taskID, Change &&change)
{
    readMessagesOf(taskID);
    const QList<TaskDocument> &tasks = m_data.get().tasks;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i].id == taskID) {
            m_data.update([&](LocalData &data) { std::forward<Change>(change)(data.tasks[i]); });
            save();
            return;
        }
    }
}
