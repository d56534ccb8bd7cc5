// The picture handshake between the program's thread and the window's (the desktop host's main
// thread): the program asks for the picture or text mode and, when closing, waits until the
// picture is gone; the window's loop answers and sleeps until there is work.
#pragma once
#include <cstdint>

// While the window's loop runs, requests wait for its answers; before and after, every request
// is answered at once: nothing waits on a host that has stopped.
void SetHostRunning(bool running);
// The program's side (its host port's show_picture and picture_settled): asks for the picture
// or text mode; whether the window shows what was asked (always, while its loop does not run).
void RequestPicture(bool open);
bool PictureSettled();
// The window's side: what the program asked for, and the answer once shown or hidden.
bool PictureRequested();
void AcknowledgePicture(bool shown);
// Wakes the window's loop from its wait (a latch, a request, or the program's end).
void WakeHost();
// Waits until the steady clock's `deadline_ns` (MonotonicNs) or a WakeHost, whichever is first.
void WaitForHostWork(int64_t deadline_ns);
