#pragma once

#include <QComboBox>

// A pull-down whose value changes only when a person picks an option: a
// wheel over the closed pull-down scrolls whatever it sits in instead (the
// toolkit's pull-down would step through the options, and each step is a
// change written to the task file).
class Picker : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
