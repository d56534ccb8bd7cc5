// What the page does for the machine: the browser host's whole interface to JavaScript. Each
// call goes to the page's host object (`Module.k5host`, made by web/page.js); the ones marked "yields" suspend the
// program (ASYNCIFY) and let the page run until they return.
#pragma once
#include <cstdint>

// Yields until performance.now() reaches `deadline_ms`; returns at once when it has.
void PageWaitUntil(double deadline_ms);
// Shows the picture (mode 13h) or takes it away (text mode: the page shows the console).
void PageShowPicture(bool open);

// Yields until the page's audio output is ready; false when there is none.
bool PageOpenAudio();
// Queues `frames` interleaved 16-bit stereo frames behind what the output already holds.
void PageQueueAudio(const int16_t* stereo, int frames);
// Frames queued and not rendered by the worklet yet: the depth of the queue.
double PageQueuedFrames();
// Frames queued and not heard yet: the queue plus the context's output latency.
double PageUnheardFrames();
void PageCloseAudio();
bool PageAudioLost();

// Capture: hands the 320x200 RGB picture of the refresh asked for to the page, then yields
// until the page asks for a later one, and returns its index.
int64_t PageDeliverFrame(const uint8_t* rgb);
