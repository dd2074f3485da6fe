#pragma once

// Start-up fills some tens of megabytes of fresh heap, and the first write to
// each 4 KiB page of it costs a page fault: on virtual machines above all,
// where a fault takes several microseconds, that is a large part of the time
// to the first frame. prepare() asks malloc to grow the heap in one large
// step and the kernel to back that step with 2 MiB pages where it can;
// finish() returns malloc to its usual small steps once the window is up.
namespace StartupHeap {

// First thing in main, before anything of size is allocated.
void prepare();
// Once the first frame is painted.
void finish();

} // namespace StartupHeap
