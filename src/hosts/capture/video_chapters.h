// The video's chapters: one per scene, from the refresh that first shows it, named as the
// gallery names the scenes; and the list of them with their times, for a video's description.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/capture/video_settings.h"

inline constexpr int VideoSceneCount = 5;

struct VideoChapter {
    int64_t refresh = 0;  // of the video: 0 is its first refresh
    int scene = 0;        // 1 to 5
    bool operator==(const VideoChapter&) const = default;
};

// "Title", "Credits", "Rotozoom", "Palette wave", "Closing texts".
const char* SceneTitle(int scene);

// The chapters of a video of `refreshes` refreshes from the demo's refresh `first`, from each
// scene's first refresh in the demo (`scene_first[s - 1]`, -1: not begun). A scene begun before
// the video's start gives the first chapter only if it is the last one to begin by then; the
// first chapter starts at the video's start (the refreshes before the first scene show none).
std::vector<VideoChapter> ChaptersFor(const int64_t (&scene_first)[VideoSceneCount], int64_t first,
                                      int64_t refreshes);

// "0:00 Title\n0:27 Credits\n..." (H:MM:SS past an hour), the times cut to whole seconds of
// refreshes at `rate`.
std::string ChapterList(const std::vector<VideoChapter>& chapters, FrameRate rate);
