#pragma once

#include "model/AppModel.h"

class QDialog;
class QWidget;

// Builds the dialog that presents one of the model's sheets; the workbench
// shows it window-modal and clears the model's sheet when it closes.
QDialog *makeSheet(AppModel &model, const AppModel::Sheet &sheet, QWidget *parent);
