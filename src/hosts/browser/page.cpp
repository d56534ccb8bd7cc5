/*
 * Carries each call from the program across to the page's host object, Module.k5host, through a
 * small JavaScript stub, turning bools into ints and refresh indexes into doubles on the way. The
 * EM_ASYNC_JS stubs suspend the program until the page's promise settles, while the EM_JS ones
 * return directly.
 */
#include "hosts/browser/page.h"

#include <emscripten/emscripten.h>

// clang-format off
EM_ASYNC_JS(void, k5page_wait_until, (double deadline_ms), {
    await Module.k5host.waitUntil(deadline_ms);
});
EM_JS(void, k5page_show_picture, (int open), {
    Module.k5host.showPicture(open !== 0);
});
EM_ASYNC_JS(int, k5page_open_audio, (), {
    return (await Module.k5host.openAudio()) ? 1 : 0;
});
// HEAP16 counts 16-bit elements, so the byte address is halved. subarray is a view into program
// memory, not a copy, and the caller refills that chunk for its next call.
EM_JS(void, k5page_queue_audio, (const int16_t* stereo, int frames), {
    Module.k5host.queueAudio(HEAP16.subarray(stereo >> 1, (stereo >> 1) + 2 * frames));
});
EM_JS(double, k5page_queued_frames, (), {
    return Module.k5host.queuedFrames();
});
EM_JS(double, k5page_unheard_frames, (), {
    return Module.k5host.unheardFrames();
});
EM_JS(void, k5page_close_audio, (), {
    Module.k5host.closeAudio();
});
EM_JS(int, k5page_audio_lost, (), {
    return Module.k5host.audioLost() ? 1 : 0;
});
// slice copies the 320 x 200 x 3 = 192000 bytes, so the page's picture survives later redraws.
EM_ASYNC_JS(double, k5page_deliver_frame, (const uint8_t* rgb), {
    return await Module.k5host.deliverFrame(HEAPU8.slice(rgb, rgb + 192000));
});
// clang-format on

void PageWaitUntil(double deadline_ms) {
    k5page_wait_until(deadline_ms);
}
void PageShowPicture(bool open) {
    k5page_show_picture(open ? 1 : 0);
}
bool PageOpenAudio() {
    return k5page_open_audio() != 0;
}
void PageQueueAudio(const int16_t* stereo, int frames) {
    k5page_queue_audio(stereo, frames);
}
double PageQueuedFrames() {
    return k5page_queued_frames();
}
double PageUnheardFrames() {
    return k5page_unheard_frames();
}
void PageCloseAudio() {
    k5page_close_audio();
}
bool PageAudioLost() {
    return k5page_audio_lost() != 0;
}
int64_t PageDeliverFrame(const uint8_t* rgb) {
    return static_cast<int64_t>(k5page_deliver_frame(rgb));
}
