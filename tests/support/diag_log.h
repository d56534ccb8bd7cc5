// The diagnostic log (KELVAS5_DIAG=FILE) read back: one timestamped line per event.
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
