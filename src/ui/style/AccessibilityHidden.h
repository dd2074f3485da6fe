#pragma once

class QWidget;

// Hides a decorative widget (and what it draws) from assistive technologies.
class AccessibilityHidden
{
public:
    AccessibilityHidden() = delete;

    static void apply(QWidget *widget);
    static bool isHidden(const QWidget *widget);
};
