/*
 * Keeps a reference to the model, which the panel does not own.
 */
#include "Composer.h"

#include "model/AppModel.h"

Composer::Composer(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model) {}

Composer::~Composer() = default;

void Composer::focusEditor() {}
