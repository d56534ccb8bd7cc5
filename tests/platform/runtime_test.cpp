// The runtime's error report, its exits and the exit steps.
#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "platform/host.h"

namespace {

class Runtime : public testing::Test {
protected:
    void SetUp() override { ResetPlatform(); }
};

// Runs `action` and returns a copy of the exit it throws. If it returns normally, the test is
// marked failed and an empty exit comes back, so the caller's checks still run. The plain function
// pointer accepts only lambdas without captures.
ProcessExit Caught(void (*action)()) {
    try {
        action();
    } catch (const ProcessExit& exit) {
        return exit;
    }
    ADD_FAILURE() << "no ProcessExit thrown";
    return {};
}

TEST_F(Runtime, ErrorReportIsTheRuntimeLineThenTheCause) {
    ProcessExit exit = Caught([] { RunError(2, "cannot open epilli.zr7: file not found"); });
    EXPECT_EQ(exit.code, 2);
    EXPECT_TRUE(std::regex_match(exit.report,
                                 std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"
                                            "kelvas5: cannot open epilli\\.zr7: file not found\n")))
        << exit.report;
}

TEST_F(Runtime, ErrorNumberHasThreeDigits) {
    // rfind with position 0 can match only at the very start of the report.
    EXPECT_EQ(Caught([] { RunError(203, "heap"); }).report.rfind("Runtime error 203 at ", 0), 0u);
    EXPECT_EQ(Caught([] { RunError(30, "read"); }).report.rfind("Runtime error 030 at ", 0), 0u);
}

TEST_F(Runtime, SamePlaceGivesSameAddress) {
    // One lambda is run twice so that both errors come from the same call; two lambdas would be
    // two places.
    auto fail_here = [] { RunError(5, "x"); };
    EXPECT_EQ(Caught(fail_here).report, Caught(fail_here).report);
}

TEST_F(Runtime, NormalExitCarriesItsCodeAndNoReport) {
    ProcessExit exit = Caught([] { ExitProcess(0); });
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(exit.report.empty());
}

// At namespace scope because the exit steps below capture nothing.
std::vector<int> StepsRun;

TEST_F(Runtime, ExitStepsRunOnceInReverseOrder) {
    StepsRun.clear();
    AddExitStep([] { StepsRun.push_back(1); });
    AddExitStep([] { StepsRun.push_back(2); });
    // Added third, so it runs between 3 and 2; both 2 and 1 must still follow it.
    AddExitStep([] { RunError(1, "a failing step does not stop the others"); });
    AddExitStep([] { StepsRun.push_back(3); });
    RunExitSteps();
    // The second run must find nothing left to do, or the list would hold 3, 2, 1 twice.
    RunExitSteps();
    EXPECT_EQ(StepsRun, (std::vector<int>{3, 2, 1}));
}

}  // namespace
