/*
 * Returns a 520 by 420 dialog, not yet shown, named after the sheet's id.
 */
#include "Sheets.h"

#include <QDialog>

QDialog *makeSheet(AppModel &, const AppModel::Sheet &sheet, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(sheet.id());
    dialog->resize(520, 420);
    return dialog;
}
