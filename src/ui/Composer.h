#pragma once

#include <QWidget>

class AppModel;

// The input panel at the bottom of the task workspace: attachment chips, the
// request editor and the toolbar (attach, work folder, skill, send or stop).
class Composer : public QWidget
{
    Q_OBJECT

public:
    explicit Composer(AppModel &model, QWidget *parent = nullptr);
    ~Composer() override;

    // Puts keyboard focus into the request editor (used by the quick actions).
    void focusEditor();

private:
    AppModel &m_model;
};
