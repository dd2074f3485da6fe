#pragma once

#include <functional>

class QWidget;

// Start-up work that should end once the window is on screen.
namespace FirstFrame {

// Calls done once, after the shown window's first frame has been painted
// (from the event loop, once the paint is over).
void whenPainted(QWidget *window, std::function<void()> done);

} // namespace FirstFrame
