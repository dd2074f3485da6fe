#pragma once

// Scheduling of the threads that work behind the interface.
namespace ThreadPriority {

// Lowers the calling thread below the interface's priority, so that on a busy
// machine the thread painting the window is served first. Only that thread
// changes; where the system refuses, nothing does.
void lowerCurrent();

} // namespace ThreadPriority
