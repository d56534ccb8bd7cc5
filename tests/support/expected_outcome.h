// How a run of kelvas5 is to end, and the check of a finished run against it.
#pragma once
#include <string>
#include <vector>

#include "support/run_child.h"

inline constexpr const char* NormalLine = "Tee minulle lapsi! Tee! Ole kiltti!";
inline constexpr const char* EscapeLine =
    "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.";

struct Outcome {
    enum class Kind {
        NormalEnd,
        NormalEndNoted,
        EscapeEnd,
        EscapeEndWithLine,
        RuntimeError,
        KitError,
        ErrorLine
    };
    Kind kind = Kind::NormalEnd;
    int exitCode = 0;
    // KitError: the kit's message; ErrorLine, EscapeEndWithLine: the one line on stderr;
    // RuntimeError: how the line of the cause begins.
    std::string line;
    std::string detail;  // KitError: the line after the kit's, naming the file (or none)

    static Outcome NormalEnd() { return {Kind::NormalEnd, 0, "", ""}; }
    // A normal end after one line of the program's on stderr (a fallback it made).
    static Outcome NormalEndNoted(const std::string& line) {
        return {Kind::NormalEndNoted, 0, line, ""};
    }
    // CODE: 128 + the signal's number where an exit signal asked for the end.
    static Outcome EscapeEnd(int code = 0) { return {Kind::EscapeEnd, code, "", ""}; }
    // The Escape way, and one line on stderr that says why.
    static Outcome EscapeEndWithLine(const std::string& line, int code) {
        return {Kind::EscapeEndWithLine, code, line, ""};
    }
    // "Runtime error NNN at SSSS:OOOO." and one line naming the cause.
    static Outcome RuntimeError(int code, const std::string& cause = "kelvas5: ") {
        return {Kind::RuntimeError, code, cause, ""};
    }
    static Outcome KitError(const std::string& message, const std::string& detail = "") {
        return {Kind::KitError, 1, message, detail};
    }
    static Outcome ErrorLine(const std::string& line, int code) {
        return {Kind::ErrorLine, code, line, ""};
    }
};

// The lines kelvas5 itself wrote to stderr: SDL's own log lines ("CRITICAL: ..." from the disk
// audio driver) are left out, a sanitizer's report is not.
std::vector<std::string> OwnErrorLines(const std::string& err);

// Checks the whole of stdout and of kelvas5's stderr, and the exit code; a run that hung or died
// by a signal fails.
void ExpectOutcome(const ChildResult& r, const Outcome& expected);
