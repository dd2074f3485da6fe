#include "ui/sheets/FileDialogSavePanel.h"

#include "ui/style/DialogFocus.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// "md" of "Markdown (*.md)".
QString suffixOf(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

} // namespace

FileDialogSavePanel::FileDialogSavePanel(QWidget *window) : m_window(window)
{ }

std::optional<SavePanel::Choice> FileDialogSavePanel::run(const Options &options)
{
    QFileDialog dialog(m_window, options.title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, options.prompt);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog.setNameFilters(options.filters);
    const QFileInfo suggested(options.location.toLocalFile());
    dialog.setDirectory(suggested.absolutePath());
    dialog.selectFile(suggested.fileName());
    const QString firstSuffix = suffixOf(options.filters.value(0));
    dialog.setDefaultSuffix(firstSuffix);
    // Choosing another format changes the name's ending to match.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &options](const QString &filter) {
            const QString suffix = suffixOf(filter);
            dialog.setDefaultSuffix(suffix);
            const QString current = dialog.selectedFiles().value(0);
            if (current.isEmpty())
                return;
            QString name = QFileInfo(current).fileName();
            for (const QString &offered : options.filters) {
                const QString ending = QLatin1Char('.') + suffixOf(offered);
                if (name.endsWith(ending, Qt::CaseInsensitive)) {
                    name.chop(ending.size());
                    break;
                }
            }
            if (!name.isEmpty())
                dialog.selectFile(name + QLatin1Char('.') + suffix);
        });
    DialogFocus::returnToParent(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    Choice choice;
    choice.location = QUrl::fromLocalFile(dialog.selectedFiles().constFirst());
    choice.filter = qMax<qsizetype>(0, options.filters.indexOf(dialog.selectedNameFilter()));
    return choice;
}
