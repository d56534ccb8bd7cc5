/*
 * Turns the refresh at which each scene began into chapters counted from the video's first
 * refresh, then into text lines of time and title. The rate given to ChapterList must be that of
 * the refreshes, not of the output frames.
 */
#include "hosts/capture/video_chapters.h"

#include <cstdio>

const char* SceneTitle(int scene) {
    static const char* const Titles[VideoSceneCount] = {"Title", "Credits", "Rotozoom",
                                                        "Palette wave", "Closing texts"};
    return scene >= 1 && scene <= VideoSceneCount ? Titles[scene - 1] : "";
}

std::vector<VideoChapter> ChaptersFor(const int64_t (&scene_first)[VideoSceneCount], int64_t first,
                                      int64_t refreshes) {
    std::vector<VideoChapter> chapters;
    for (int scene = 1; scene <= VideoSceneCount; ++scene) {
        int64_t at = scene_first[scene - 1];
        // A negative start gives no chapter, nor does a scene that begins at or past the video's
        // end.
        if (at < 0 || at - first >= refreshes) continue;
        // With first 100, starts 0, 80 and 300 become 0, 0 and 200; the second 0 drops the first
        // scene.
        VideoChapter chapter{at > first ? at - first : 0, scene};
        // Scenes over before the video starts give no chapter.
        if (!chapters.empty() && chapter.refresh == 0) chapters.clear();
        chapters.push_back(chapter);
    }
    // The list opens at 0:00 even where the first scene kept begins later.
    if (!chapters.empty()) chapters.front().refresh = 0;
    return chapters;
}

std::string ChapterList(const std::vector<VideoChapter>& chapters, FrameRate rate) {
    std::string list;
    for (const VideoChapter& chapter : chapters) {
        // Rounded down to whole seconds: 200 refreshes at 70/1 give 2.
        int64_t seconds = chapter.refresh * rate.denominator / rate.numerator;
        char line[64];
        // 3599 seconds print as 59:59, 3725 as 1:02:05.
        if (seconds >= 3600) {
            std::snprintf(line, sizeof line, "%lld:%02lld:%02lld %s\n",
                          static_cast<long long>(seconds / 3600),
                          static_cast<long long>(seconds / 60 % 60),
                          static_cast<long long>(seconds % 60), SceneTitle(chapter.scene));
        } else {
            std::snprintf(line, sizeof line, "%lld:%02lld %s\n",
                          static_cast<long long>(seconds / 60),
                          static_cast<long long>(seconds % 60), SceneTitle(chapter.scene));
        }
        list += line;
    }
    return list;
}
