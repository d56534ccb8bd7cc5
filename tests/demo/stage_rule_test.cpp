// The stage rule with a scripted music clock: each case is a scene's stage tests and the
// (position, row) of successive polls with the stage expected after each.
#include <gtest/gtest.h>

#include <vector>

#include "scenes/stage.h"

namespace {

const StageTest Scene1[] = {{StageTest::Kind::RowAtLeast, 32},
                            {StageTest::Kind::PositionEquals, 1},
                            {StageTest::Kind::RowAtLeast, 16},
                            {StageTest::Kind::RowAtLeast, 32}};
const StageTest Scene2[] = {{StageTest::Kind::PositionEquals, 3},
                            {StageTest::Kind::RowAtLeast, 32}};
const StageTest Scene5[] = {{StageTest::Kind::RowAtLeast, 58}};

struct Poll {
    uint16_t position;
    uint16_t row;
    int16_t stageAfter;
};

struct StageCase {
    const char* name;
    const StageTest* tests;
    int count;
    std::vector<Poll> polls;
};

class StageRule : public testing::TestWithParam<StageCase> {};

TEST_P(StageRule, AdvancesAsScripted) {
    const StageCase& c = GetParam();
    SceneStage = 0;
    for (const Poll& p : c.polls) {
        ModuleInfo info;
        info.Position = p.position;
        info.Row = p.row;
        RunStageTests(c.tests, c.count, info);
        EXPECT_EQ(SceneStage, p.stageAfter) << "after the poll at " << p.position << "/" << p.row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, StageRule,
    testing::Values(
        StageCase{"scene1_as_written",
                  Scene1,
                  4,
                  {{0, 0, 0},
                   {0, 31, 0},
                   {0, 32, 1},
                   {0, 63, 1},
                   {1, 0, 2},
                   {1, 15, 2},
                   {1, 16, 3},
                   {1, 31, 3},
                   {1, 32, 4},
                   {2, 0, 4}}},
        // The first poll of position 1 lands on row 40: three stages at once.
        StageCase{"scene1_jumps_from_1_to_4", Scene1, 4, {{0, 40, 1}, {1, 40, 4}}},
        // Position 0 ends before row 32: noise and all three texts come with row 32 of 1.
        StageCase{"scene1_short_intro",
                  Scene1,
                  4,
                  {{0, 10, 0}, {0, 20, 0}, {1, 0, 0}, {1, 31, 0}, {1, 32, 4}}},
        // A row past 32 of another position does not count for the second credit text
        // before the first one has appeared.
        StageCase{"scene2_waits_for_position_3",
                  Scene2,
                  2,
                  {{2, 40, 0}, {3, 0, 1}, {3, 31, 1}, {3, 32, 2}, {4, 0, 2}}},
        StageCase{"scene2_first_poll_late_in_3", Scene2, 2, {{3, 50, 2}}},
        StageCase{"scene5_fades_from_its_first_poll", Scene5, 1, {{10, 58, 1}, {10, 59, 1}}},
        StageCase{"scene5_sees_position_11_first", Scene5, 1, {{11, 0, 0}}},
        StageCase{"scene5_row_57_is_not_enough", Scene5, 1, {{10, 57, 0}, {10, 58, 1}}}),
    [](const testing::TestParamInfo<StageCase>& info) { return info.param.name; });

}  // namespace
