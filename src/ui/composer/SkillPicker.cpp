#include "ui/composer/SkillPicker.h"

#include "model/AppModel.h"
#include "store/TaskSkill.h"
#include "ui/style/Theme.h"

SkillPicker::SkillPicker(AppModel &model, QWidget *parent) : Picker(parent), m_model(model)
{
    setFont(Theme::font(11));
    setAccessibleName(QStringLiteral("技能"));
    setToolTip(QStringLiteral("自动匹配或手动选择任务技能"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setFocusPolicy(Qt::TabFocus);
    addItem(QStringLiteral("自动匹配技能"), QStringLiteral("auto"));
    addItem(QStringLiteral("不使用技能"), QStringLiteral("off"));
    for (const TaskSkill &skill : TaskSkill::catalog())
        addItem(skill.title, skill.id);

    // Only the person's choices go to the model; showing the model's value does not.
    connect(this, &QComboBox::activated, this,
        [this](int index) { m_model.setSkillMode(itemData(index).toString()); });
    for (auto signal : { &AppModel::selectionChanged, &AppModel::newDraftChanged, &AppModel::draftsChanged })
        connect(&m_model, signal, this, &SkillPicker::showMode);
    showMode();
}

void SkillPicker::showMode()
{
    // A mode naming a skill the catalog no longer has shows no option.
    setCurrentIndex(findData(m_model.skillMode()));
}
