// The keyboard interrupt as the demo sees it: a vector (INT 9) that receives PC set-1 scan
// codes, bit 7 set on release, E0h before extended keys. Host key events queue up and reach the
// vector at the next service point, on the program's own thread.
#pragma once
#include <atomic>
#include <cstdint>

using KeyVector = void (*)(uint8_t scanCode);

// INT 21h functions 35h and 25h for vector 9. The vector in force at start is the BIOS's, which
// absorbs every key.
KeyVector GetKeyVector();
void SetKeyVector(KeyVector vector);

// Queues scan codes as if typed (used by the host, signals and --escape-at).
void QueueScanCode(uint8_t scanCode);
// Closing the window, SIGINT and SIGTERM: a press and release of Escape.
void QueueExitRequest();

// --- The key queue's inside, for the machine's files.
void ResetKeys();
// The program runs again (a seek): the BIOS vector back, the queued keys kept.
void RestartKeys();
// Pending work at the service point: one atomic word, so an idle service point is a clock read
// and this load.
inline constexpr int PendingKeys = 1;
inline constexpr int PendingExit = 2;
extern std::atomic<int> ServicePending;
// Hands queued scan codes to the key vector on the program's thread.
void DeliverQueuedKeys();
