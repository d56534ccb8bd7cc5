// The diagnostic log (KELVAS5_DIAG=FILE) read back: one timestamped line per event. Every
// reader here takes the log as it stands, so a test can poll one that is still being written.
#pragma once
#include <string>
#include <vector>

struct DiagLine {
    double ms = 0;     // the line's timestamp
    std::string text;  // the rest of the line
    // The number after "name=" in the text; NaN when there is none.
    double Number(const std::string& name) const;
};

struct DiagLog {
    std::vector<DiagLine> lines;
    // The first line whose text starts with `prefix`, or null.
    const DiagLine* Find(const std::string& prefix) const;
};

DiagLog ReadDiagLog(const std::string& path);

// The lines' texts (without their timestamps), only those that begin with one of the prefixes
// (all lines when none is given).
std::vector<std::string> DiagEvents(const std::string& path,
                                    const std::vector<std::string>& prefixes = {});
// The timeline's lines: scenes, stages and the steps inside scenes 3 and 4.
std::vector<std::string> TimelineEvents(const std::string& path);
// Whether a line of a text file (a log being written) contains `text`, and how many do.
bool FileHasLine(const std::string& path, const std::string& text);
int CountLines(const std::string& path, const std::string& text);
