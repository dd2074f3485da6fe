#pragma once

#include "ui/style/Picker.h"

class AppModel;

// The draft's skill choice: match automatically, no skill, or one skill of
// the catalog.
class SkillPicker : public Picker
{
    Q_OBJECT

public:
    explicit SkillPicker(AppModel &model, QWidget *parent = nullptr);

private:
    void showMode();

    AppModel &m_model;
};
