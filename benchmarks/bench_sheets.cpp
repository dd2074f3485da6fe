// Opening each sheet to its first painted frame: the dialog built from the
// model, shown, and painted once, over the main window as the workbench does.
#include "Samples.h"
#include "app/MainWindow.h"
#include "app/VelkinApp.h"
#include "model/AppModel.h"
#include "ui/sheets/Sheets.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <cstdio>

namespace {
// Notes the first paint of a widget.
class PaintProbe : public QObject
{
public:
    // Set by the filter and read by the loop in openOnce. Nothing resets it, so each opening needs
    // a probe of its own.
    bool painted = false;

protected:
    // The filter sees the event before the dialog does, so the flag rises before the painting. The
    // waiting loop reads it only after processEvents has returned, when the dialog has handled the
    // event too.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // False passes the event on; true would swallow the paint that is being timed.
        return false;
    }
};

// The measured span is this whole function, so closing and destroying the dialog count along with
// building and painting it.
void openOnce(AppModel &model, const AppModel::Sheet &sheet, QWidget *window)
{
    QDialog *dialog = makeSheet(model, sheet, window);
    PaintProbe probe;
    dialog->installEventFilter(&probe);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns without waiting for a paint, so the loop below has to run the event loop
    // until the probe has seen one.
    dialog->open();
    while (!probe.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    dialog->removeEventFilter(&probe);
    dialog->close();
    // Deleted at once, not through deleteLater, so its destruction falls within this run and no
    // dialog is left over for the next one.
    delete dialog;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    VelkinApp::applyLook();
    QTemporaryDir dir;
    LocalData data;
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("工作目录 %1").arg(i));
        QDir().mkpath(path);
        data.folders.append(QUrl::fromLocalFile(path + QLatin1Char('/')));
    }
    data.settings.codexPath = QStringLiteral("/usr/local/bin/codex");
    // The folders and settings reach the model through this file, so it has to be written before
    // the model is built on the same path.
    data.save(QUrl::fromLocalFile(dir.filePath(QStringLiteral("tasks.json"))));
    AppModel model(QUrl::fromLocalFile(dir.filePath(QStringLiteral("tasks.json"))));
    MainWindow window(model);
    window.show();
    QCoreApplication::processEvents();

    // The warm-up and the measurement both walk this list, so a sheet added here gets both.
    const struct
    {
        const char *name;
        AppModel::Sheet sheet;
    } sheets[] = {
        { "configure DeepSeek", AppModel::Sheet::configure(Service::deepSeek) },
        { "configure WorkBuddy", AppModel::Sheet::configure(Service::workBuddy) },
        { "configure Codex", AppModel::Sheet::configure(Service::codex) },
        { "settings", AppModel::Sheet::settings() },
        { "workspaces (20 folders)", AppModel::Sheet::workspaces() },
    };
    // Once each first, so fonts and styles are warm as after the window's start.
    for (const auto &entry : sheets)
        openOnce(model, entry.sheet, &window);
    for (const auto &entry : sheets) {
        const Samples samples = Samples::measure(21, [&] { openOnce(model, entry.sheet, &window); });
        std::printf("open %-24s to first frame, median of 21: %.2f ms wall, %.2f ms CPU (target < 50 ms)\n",
            entry.name, Samples::median(samples.wall), Samples::median(samples.cpu));
    }
    return 0;
}
