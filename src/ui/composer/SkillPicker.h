#pragma once

#include <QComboBox>

class AppModel;

// The draft's skill choice: match automatically, no skill, or one skill of
// the catalog.
class SkillPicker : public QComboBox
{
    Q_OBJECT

public:
    explicit SkillPicker(AppModel &model, QWidget *parent = nullptr);

private:
    void showMode();

    AppModel &m_model;
};
