#include "ui/sheets/FileDialogOpenPanel.h"

#include "ui/style/DialogFocus.h"

#include <QFileDialog>

FileDialogOpenPanel::FileDialogOpenPanel(QWidget *window) : m_window(window)
{ }

QList<QUrl> FileDialogOpenPanel::run(const Options &options)
{
    QFileDialog dialog(m_window, options.title);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, options.prompt);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(
            options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (options.directory)
        dialog.setDirectoryUrl(*options.directory);
    if (!options.nameFilters.isEmpty())
        dialog.setNameFilters(options.nameFilters);
    DialogFocus::returnToParent(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};

    QList<QUrl> chosen = dialog.selectedUrls();
    if (!options.allowsMultipleSelection && chosen.size() > 1)
        chosen.resize(1);
    if (options.canChooseDirectories && !options.canChooseFiles) {
        for (QUrl &url : chosen) {
            if (url.isLocalFile() && !url.path().endsWith(QLatin1Char('/')))
                url.setPath(url.path() + QLatin1Char('/'));
        }
    }
    return chosen;
}
