/*
 * Compares a finished child run with the outcome a test expects. Hangs and deaths by signal are
 * ruled out first, because the exit code means nothing after them; then the code, stdout and the
 * filtered stderr are checked according to the kind of outcome. The comparisons use the filtered
 * lines, while the failure messages mostly print the raw stderr so that the library's log lines
 * can be seen too.
 */
#include "support/expected_outcome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

std::vector<std::string> OwnErrorLines(const std::string& err) {
    std::vector<std::string> own;
    for (const std::string& line : Lines(err)) {
        bool sdl = false;
        for (const char* prefix :
             {"VERBOSE: ", "DEBUG: ", "INFO: ", "WARN: ", "ERROR: ", "CRITICAL: "}) {
            // rfind with position 0 can match at the start only, so a prefix further along in a
            // line does not hide it.
            sdl = sdl || line.rfind(prefix, 0) == 0;
        }
        if (!sdl) own.push_back(line);
    }
    return own;
}

void ExpectOutcome(const ChildResult& r, const Outcome& expected) {
    // A fatal assertion returns from this function only; the calling test runs on.
    ASSERT_FALSE(r.timedOut) << "no end in time; stdout: " << r.out << "\nstderr: " << r.err;
    ASSERT_EQ(r.killedBy, 0) << "killed by signal " << r.killedBy << "; stderr: " << r.err;
    EXPECT_EQ(r.exitCode, expected.exitCode) << r.err;
    std::vector<std::string> err = OwnErrorLines(r.err);
    switch (expected.kind) {
        case Outcome::Kind::NormalEnd:
            EXPECT_EQ(r.out, std::string(NormalLine) + "\n");
            EXPECT_TRUE(err.empty()) << r.err;
            break;
        case Outcome::Kind::NormalEndNoted:
            EXPECT_EQ(r.out, std::string(NormalLine) + "\n");
            EXPECT_EQ(err, std::vector<std::string>{expected.line}) << r.err;
            break;
        case Outcome::Kind::EscapeEnd:
            EXPECT_EQ(r.out, std::string(EscapeLine) + "\n");
            EXPECT_TRUE(err.empty()) << r.err;
            break;
        case Outcome::Kind::EscapeEndWithLine:
            EXPECT_EQ(r.out, std::string(EscapeLine) + "\n");
            EXPECT_EQ(err, std::vector<std::string>{expected.line}) << r.err;
            break;
        case Outcome::Kind::RuntimeError: {
            EXPECT_EQ(r.out, "");
            // Fatal, because the checks below index both lines.
            ASSERT_EQ(err.size(), 2u) << r.err;
            // Three digits and the terminator: code 5 is looked for as "005", code 201 as "201".
            char number[4];
            std::snprintf(number, sizeof number, "%03d", expected.exitCode);
            std::regex first(std::string("Runtime error ") + number +
                             " at [0-9A-F]{4}:[0-9A-F]{4}\\.");
            EXPECT_TRUE(std::regex_match(err[0], first)) << err[0];
            // Only the beginning is compared, so the rest of the cause may vary.
            EXPECT_EQ(err[1].rfind(expected.line, 0), 0u) << err[1];
            break;
        }
        case Outcome::Kind::KitError:
            EXPECT_EQ(r.out, "");
            if (expected.detail.empty()) {
                EXPECT_EQ(err, std::vector<std::string>{"MIDAS Error: " + expected.line}) << r.err;
            } else {
                EXPECT_EQ(err, (std::vector<std::string>{"MIDAS Error: " + expected.line,
                                                         expected.detail}))
                    << r.err;
            }
            break;
        case Outcome::Kind::ErrorLine:
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(err, std::vector<std::string>{expected.line}) << r.err;
            break;
    }
}
