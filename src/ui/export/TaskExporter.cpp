/*
 * Exports one task from the question of where to save it to the finished file. exportTask finds
 * the task, runs the save panel, settles path and format and hands them to write, which sends
 * either format through one QSaveFile. Failures travel up from write as AppError, and exportTask
 * turns them into a notice and an empty path. write and fileNameFor are static and need no model
 * or window.
 */
#include "ui/export/TaskExporter.h"

#include "model/AppModel.h"
#include "platform/Error.h"
#include "ui/export/MarkdownExport.h"
#include "ui/export/PdfExport.h"
#include "ui/sheets/FileDialogSavePanel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Lower case and without the dot, because exportTask compares it with a lower-cased ending.
QString suffixOf(TaskExporter::Format format)
{
    return format == TaskExporter::Format::pdf ? QStringLiteral("pdf") : QStringLiteral("md");
}

AppError failure(const QString &path, const QString &reason)
{
    return AppError(
        QStringLiteral("无法导出「") + QFileInfo(path).fileName() + QStringLiteral("」：") + reason);
}

} // namespace

QStringList TaskExporter::filters()
{
    return { QStringLiteral("Markdown (*.md)"), QStringLiteral("PDF (*.pdf)") };
}

TaskExporter::TaskExporter(AppModel &model, QWidget *window) : m_model(model), m_window(window)
{ }

// Refused characters become spaces, runs of spaces shrink to one, then dots at both ends go:
// "../a: b." turns into ".. a b." and ends as "a b".
QString TaskExporter::fileNameFor(const QString &title)
{
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        const bool refused = c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c);
        name += refused || c.isSpace() ? QChar(u' ') : c;
    }
    name = name.simplified();
    // A leading dot would hide the file.
    while (name.startsWith(u'.'))
        name = name.mid(1).trimmed();
    // Most file systems take 255 bytes; leave room for the ending.
    while (name.toUtf8().size() > 200)
        name.chop(name.size() > 1 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    // Done after the shortening, since a cut can leave a space or a dot at the new end.
    while (name.endsWith(u'.') || name.endsWith(u' '))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("任务") : name;
}

void TaskExporter::write(
    const TaskDocument &task, const QList<TaskSkill> &catalog, Format format, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure(path, file.errorString());
    try {
        if (format == Format::markdown) {
            const QByteArray bytes = MarkdownExport::document(task, catalog).toUtf8();
            if (file.write(bytes) != bytes.size())
                throw failure(path, file.errorString());
        } else {
            // The writer's own write errors are not seen here; QSaveFile remembers them and commit
            // then fails.
            PdfExport::write(task, catalog, file);
        }
    } catch (const AppError &) {
        // Drops what was written so far, so an older file at path stays as it was.
        file.cancelWriting();
        throw;
    } catch (const Error &error) {
        file.cancelWriting();
        throw failure(path, error.description());
    }
    // The temporary file replaces the target only when all of it was written.
    if (!file.commit())
        throw failure(path, file.errorString());
}

QString TaskExporter::exportTask(const QUuid &taskID)
{
    // A copy, so the file holds the task as it was before the panel opened, even if the model
    // changes while the panel runs.
    std::optional<TaskDocument> task;
    for (const TaskDocument &candidate : m_model.data().tasks) {
        if (candidate.id == taskID)
            task = candidate;
    }
    if (!task)
        return {};

    std::shared_ptr<SavePanel> panel = m_model.savePanel();
    if (!panel)
        panel = std::make_shared<FileDialogSavePanel>(m_window);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    SavePanel::Options options;
    options.title = QStringLiteral("导出任务");
    options.prompt = QStringLiteral("导出");
    options.filters = filters();
    options.location = QUrl::fromLocalFile(
        folder + QLatin1Char('/') + fileNameFor(task->title) + QLatin1Char('.') + suffixOf(Format::markdown));
    const std::optional<SavePanel::Choice> choice = panel->run(options);
    if (!choice || !choice->location.isLocalFile())
        return {};

    // The name's own ending decides; without one, the chosen filter's is added.
    QString path = choice->location.toLocalFile();
    // Index 1 is the PDF entry of filters(); any other index counts as Markdown.
    Format format = choice->filter == 1 ? Format::pdf : Format::markdown;
    // "a.PDF" is written as PDF even under the Markdown filter, while "notes.v2" under the PDF
    // filter has an unknown ending and becomes "notes.v2.pdf".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == suffixOf(Format::pdf))
        format = Format::pdf;
    else if (suffix == suffixOf(Format::markdown))
        format = Format::markdown;
    else
        path += QLatin1Char('.') + suffixOf(format);

    try {
        write(*task, TaskSkill::catalog(), format, path);
    } catch (const AppError &error) {
        m_model.setNotice(error.message());
        return {};
    }
    return path;
}
