// The runtime's error report, its exits and the exit steps.
#include "machine/runtime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "machine/machine_config.h"

namespace {

class Runtime : public testing::Test {
protected:
    void SetUp() override { ResetMachine(); }
};

// Takes a plain function pointer, so the actions are lambdas without captures. When nothing is
// thrown it records a failure and returns a default ProcessExit, so the calling test still runs
// on.
ProcessExit Caught(void (*action)()) {
    try {
        action();
    } catch (const ProcessExit& exit) {
        return exit;
    }
    ADD_FAILURE() << "no ProcessExit thrown";
    return {};
}

// "Runtime error NNN at SSSS:OOOO." with upper-case hexadecimal digits.
bool IsRuntimeLine(const std::string& line, const std::string& number) {
    const std::string head = "Runtime error " + number + " at ";
    // The 10 characters after the head are four digits, the colon, four digits and the full stop.
    // The length is checked first, which keeps the indexing below inside the line.
    if (line.size() != head.size() + 10 || line.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < head.size() + 9; ++i) {
        bool colon = i == head.size() + 4;
        char c = line[i];
        if (colon ? c != ':' : !(std::isdigit(c) || (c >= 'A' && c <= 'F'))) return false;
    }
    return line.back() == '.';
}

TEST_F(Runtime, ErrorReportIsTheRuntimeLineThenTheCause) {
    ProcessExit exit = Caught([] { RunError(2, "cannot open epilli.zr7: file not found"); });
    EXPECT_EQ(exit.code, 2);
    size_t end = exit.report.find('\n');
    // Without a line break the substr calls below would not split the report into its two lines,
    // so the test stops here.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(IsRuntimeLine(exit.report.substr(0, end), "002")) << exit.report;
    EXPECT_EQ(exit.report.substr(end + 1), "kelvas5: cannot open epilli.zr7: file not found\n");
}

// Tests the checker itself, since the tests that use it prove nothing if it accepts lower-case
// digits, an unpadded number or a missing full stop.
TEST(RuntimeLine, CheckerRefusesWrongShapes) {
    EXPECT_TRUE(IsRuntimeLine("Runtime error 002 at 1A2B:00FF.", "002"));
    EXPECT_FALSE(IsRuntimeLine("Runtime error 002 at 1a2b:00FF.", "002"));
    EXPECT_FALSE(IsRuntimeLine("Runtime error 2 at 1A2B:00FF.", "002"));
    EXPECT_FALSE(IsRuntimeLine("Runtime error 002 at 1A2B:00FF", "002"));
}

TEST_F(Runtime, ErrorNumberHasThreeDigits) {
    std::string heap = Caught([] { RunError(203, "heap"); }).report;
    std::string read = Caught([] { RunError(30, "read"); }).report;
    EXPECT_TRUE(IsRuntimeLine(heap.substr(0, heap.find('\n')), "203")) << heap;
    EXPECT_TRUE(IsRuntimeLine(read.substr(0, read.find('\n')), "030")) << read;
}

TEST_F(Runtime, SamePlaceGivesSameAddress) {
    // Both calls go through one lambda, so the error is raised at the same place in the code each
    // time.
    auto fail_here = [] { RunError(5, "x"); };
    EXPECT_EQ(Caught(fail_here).report, Caught(fail_here).report);
}

TEST_F(Runtime, NormalExitCarriesItsCodeAndNoReport) {
    ProcessExit exit = Caught([] { ExitProcess(0); });
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(exit.report.empty());
}

// At namespace scope so that lambdas without captures can record into it.
std::vector<int> StepsRun;

TEST_F(Runtime, ExitStepsRunOnceInReverseOrder) {
    StepsRun.clear();
    AddExitStep([] { StepsRun.push_back(1); });
    AddExitStep([] { StepsRun.push_back(2); });
    // Added third, so it runs second, after step 3 and before steps 2 and 1, which must still run.
    AddExitStep([] { RunError(1, "a failing step does not stop the others"); });
    AddExitStep([] { StepsRun.push_back(3); });
    ProcessExit exit;
    RunExitSteps(exit);
    // The second call must find no steps left, or the list would hold 3, 2, 1 twice.
    RunExitSteps(exit);
    EXPECT_EQ(StepsRun, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.report.find("a failing step does not stop the others"), std::string::npos);
}

// Which report the process ends with when the program's end and the steps both raise one.
struct ReportCase {
    const char* name;
    ProcessExit programEnd;
    int expectedCode;
    const char* expectedReport;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row gives the exit the program ended with, and the same three steps then run over it. The
// first failure wins: {0, ""} passes the plain exit unchanged, takes code 1 and its report from
// the failing close, and ignores code 7. A program end with code 3 keeps its empty report, because
// a non-zero code already counts as a failure.
class FirstReport : public testing::TestWithParam<ReportCase> {
protected:
    void SetUp() override { ResetMachine(); }
};

TEST_P(FirstReport, IsTheOneWritten) {
    // Run last to first: a plain exit, the sound kit's failing close, a second failure.
    AddExitStep([] { throw ProcessExit{7, "second\n"}; });
    AddExitStep([] { throw ProcessExit{1, "MIDAS Error: close\n"}; });
    AddExitStep([] { ExitProcess(0); });
    ProcessExit exit = GetParam().programEnd;
    RunExitSteps(exit);
    EXPECT_EQ(exit.code, GetParam().expectedCode);
    EXPECT_EQ(exit.report, GetParam().expectedReport);
}

INSTANTIATE_TEST_SUITE_P(
    ProgramEnds, FirstReport,
    testing::Values(ReportCase{"plain_exit", {0, ""}, 1, "MIDAS Error: close\n"},
                    ReportCase{"exit_code_of_its_own", {3, ""}, 3, ""},
                    ReportCase{"runtime_error", {2, "Runtime error\n"}, 2, "Runtime error\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace
