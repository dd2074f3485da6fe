/*
 * Picks the dialog by the sheet's kind: configure with a service opens that provider's dialog,
 * everything else falls to WorkspaceSettings.
 */
#include "ui/sheets/Sheets.h"

#include "ui/sheets/ProviderConfiguration.h"
#include "ui/sheets/WorkspaceSettings.h"

QDialog *makeSheet(AppModel &model, const AppModel::Sheet &sheet, QWidget *parent)
{
    if (sheet.kind() == AppModel::Sheet::Kind::configure && sheet.service())
        return new ProviderConfiguration(model, *sheet.service(), parent);
    return new WorkspaceSettings(model, sheet, parent);
}
