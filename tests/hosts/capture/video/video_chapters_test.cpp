// The chapters of a video from where each scene is first shown, and their list for a
// description.
#include "hosts/capture/video_chapters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr FrameRate Vga{125875, 1796};

struct ChapterCase {
    const char* name;
    int64_t scene_first[VideoSceneCount];
    int64_t first;      // the demo's refresh the video starts at
    int64_t refreshes;  // the video's length
    std::vector<VideoChapter> expected;
};

TEST(VideoChapters, OnePerSceneFromItsFirstRefreshWithinTheVideo) {
    const ChapterCase cases[] = {
        {"whole demo",
         {2, 1077, 2153, 3992, 5225},
         0,
         5584,
         {{0, 1}, {1077, 2}, {2153, 3}, {3992, 4}, {5225, 5}}},
        // --escape-at: the scenes after the end give none; one that begins on the refresh
        // after the last gives none either.
        {"cut short", {2, 1077, 2153, 3992, 5225}, 0, 2153, {{0, 1}, {1077, 2}}},
        // --start-at scene3: scenes 1 and 2 are over; the third begins on the first refresh.
        {"from scene 3",
         {2, 1077, 2153, 3992, 5225},
         2153,
         3431,
         {{0, 3}, {3992 - 2153, 4}, {5225 - 2153, 5}}},
        // --start-at 40: in the middle of scene 3, which is the first chapter.
        {"from a time",
         {2, 1077, 2153, 3992, 5225},
         2803,
         2781,
         {{0, 3}, {3992 - 2803, 4}, {5225 - 2803, 5}}},
        {"no scene begun", {-1, -1, -1, -1, -1}, 0, 10, {}},
    };
    for (const ChapterCase& c : cases) {
        EXPECT_EQ(ChaptersFor(c.scene_first, c.first, c.refreshes), c.expected) << c.name;
    }
}

TEST(VideoChapters, TheListHasWholeSecondsAndTheGallerysNames) {
    std::vector<VideoChapter> chapters = {{0, 1}, {1077, 2}, {2153, 3}, {3992, 4}, {5225, 5}};
    EXPECT_EQ(ChapterList(chapters, Vga),
              "0:00 Title\n0:15 Credits\n0:30 Rotozoom\n0:56 Palette wave\n1:14 Closing texts\n");
    // 70 refreshes is 0.999 s: cut, never rounded up; past an hour the hours come first.
    EXPECT_EQ(ChapterList({{70, 2}, {71, 3}, {252315, 4}}, Vga),
              "0:00 Credits\n0:01 Rotozoom\n1:00:00 Palette wave\n");
}

}  // namespace
