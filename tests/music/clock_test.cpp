// The music clock on the virtual clock: what the query reports against the tick arithmetic.
#include <vector>

#include "music_fixture.h"

namespace {

struct Heard {
    uint16_t position;
    uint16_t loopCount;
    bool operator==(const Heard&) const = default;
};

// Polls for `seconds` of virtual time and checks every poll against the arithmetic. The query
// answers for the middle of the refresh that will show the frame drawn after it.
void FollowSong(const s3m::Module& song, uint64_t start, double seconds) {
    std::vector<ExpectedRow> rows = ExpectedRows(song, seconds + 1);
    uint64_t end = start + static_cast<uint64_t>(seconds * AudioRateHz);
    while (VirtualClockSample() < end) {
        PollMusic();
        uint64_t shown = VirtualShownSample() - start;
        ExpectedRow want = ExpectedAt(rows, shown);
        ASSERT_EQ(MusicInfo->Position, want.position) << "at sample " << shown;
        ASSERT_EQ(MusicInfo->Row, want.row) << "at sample " << shown;
        ASSERT_EQ(MusicInfo->LoopCount, want.loopCount);
    }
}

TEST_F(OfflineMusic, RowsFollowSpeedAndTempoIncludingChangesMidSong) {
    s3m::Module song = TestSong(4, {0, 1}, 2);
    song.patterns[0].at(8, 1).effect = s3m::Effect('A');
    song.patterns[0].at(8, 1).info = 3;
    song.patterns[0].at(20, 2).effect = s3m::Effect('T');
    song.patterns[0].at(20, 2).info = 150;
    song.patterns[1].at(10, 0).effect = s3m::Effect('T');
    song.patterns[1].at(10, 0).info = 90;
    song.patterns[1].at(40, 3).effect = s3m::Effect('A');
    song.patterns[1].at(40, 3).info = 6;
    uint64_t start = Start(song);
    // Past the end, so the restart at speed 6 and tempo 90 is checked too.
    FollowSong(song, start, 22.0);
}

TEST_F(OfflineMusic, ReportsTheSpeedTempoAndChannelsOfTheHeardRow) {
    s3m::Module song = TestSong(6, {0}, 1);
    song.patterns[0].at(1, 0).effect = s3m::Effect('T');
    song.patterns[0].at(1, 0).info = 150;
    uint64_t start = Start(song);
    PollMusic();
    EXPECT_EQ(MusicInfo->ChannelCount, 6);
    EXPECT_EQ(MusicInfo->Speed, 6);
    EXPECT_EQ(MusicInfo->Tempo, 125);
    DelayMs(180);  // past row 1, which starts at 6 x 882 samples, before row 2 at 220 ms
    PollMusic();
    EXPECT_GE(VirtualShownSample() - start, 6u * 882);
    EXPECT_LT(VirtualShownSample() - start, 6u * 882 + 6u * 735);
    EXPECT_EQ(MusicInfo->Row, 1);
    EXPECT_EQ(MusicInfo->Tempo, 150);
}

TEST_F(OfflineMusic, NewRowOnlyWhenARowStartedSinceTheLastQuery) {
    s3m::Module song = TestSong(1, {0}, 1);
    song.initialSpeed = 12;  // a row lasts 12 x 882 samples: about 17 refreshes
    Start(song);
    PollMusic();
    EXPECT_EQ(MusicInfo->NewRow, 1);
    PollMusic();
    EXPECT_EQ(MusicInfo->NewRow, 0);
    DelayMs(250);
    PollMusic();
    EXPECT_EQ(MusicInfo->Row, 1);
    EXPECT_EQ(MusicInfo->NewRow, 1);
}

struct OrderCase {
    const char* name;
    std::vector<uint8_t> orders;
    std::vector<Heard> heard;  // positions in the order they are heard, with the loop count
};

class OrderList : public OfflineMusic, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderList, PlaysPositionsInOrderAndRestartsAtZero) {
    const OrderCase& c = GetParam();
    s3m::Module song = TestSong(2, c.orders, 3);
    song.initialSpeed = 1;  // a row per 882 samples, longer than a refresh: no row is missed
    Start(song);
    std::vector<Heard> heard;
    while (heard.size() < c.heard.size()) {
        PollMusic();
        Heard h{MusicInfo->Position, MusicInfo->LoopCount};
        if (heard.empty() || !(heard.back() == h)) heard.push_back(h);
        ASSERT_LT(VirtualClockSample(), 60u * AudioRateHz) << "the song stopped moving";
    }
    EXPECT_EQ(heard, c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, OrderList,
    ::testing::Values(
        OrderCase{"EndOfList", {0, 1, 2}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
        OrderCase{"SkipMarker", {0, s3m::OrderSkip, 2}, {{0, 0}, {2, 0}, {0, 1}, {2, 1}}},
        OrderCase{"EndMarker", {0, 1, s3m::OrderEnd, 2}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}},
        OrderCase{"SkipThenEnd",
                  {1, s3m::OrderSkip, s3m::OrderSkip, 0, s3m::OrderEnd, 2},
                  {{0, 0}, {3, 0}, {0, 1}, {3, 1}}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
