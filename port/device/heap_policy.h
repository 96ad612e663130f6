#pragma once
// The process heap's policy while a game runs: memory a frame frees is kept for the frames that
// follow. glibc otherwise gives the top of its heap back to the kernel whenever 128 KiB lie free
// there, and serves blocks above its mapping threshold from mappings of their own that it unmaps
// on free; the software rasteriser bins each frame into blocks it frees when the frame has been
// drawn, so a busy 2D frame (tens of megabytes of binned commands and fragment states) was
// faulted in page by page again every frame. The host calls keepFreedMemory once at start; the
// kept memory goes back to the kernel when the system says memory is short.
namespace velto::port {

// At most 64 MiB kept free at the top of the heap, and blocks of up to 32 MiB (a read-back
// frame, a decoded image) served from the heap. Idempotent.
void keepFreedMemory();

// Gives every free page of the heap back to the kernel now.
void releaseFreedMemory();

}  // namespace velto::port
