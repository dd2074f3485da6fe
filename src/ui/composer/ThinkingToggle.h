#pragma once

#include "ui/style/SurfaceStyle.h"

class AppModel;

// The "深度思考" switch of the composer's toolbar: whether DeepSeek reasons
// before it answers, for the selected task or the next new one. Shown only
// when that task's service is DeepSeek; locked while the task runs.
class ThinkingToggle : public SurfaceStyle
{
    Q_OBJECT

public:
    explicit ThinkingToggle(AppModel &model, QWidget *parent = nullptr);

protected:
    void paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour) override;

private:
    void showChoice();

    AppModel &m_model;
};
