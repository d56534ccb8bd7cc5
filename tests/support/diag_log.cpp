/*
 * Turns the text of a diagnostic log into timestamped lines and answers questions about them.
 * Parsing happens in one place, and the event filters build on it; the plain line counters read
 * the raw file instead and match anywhere in a line. A file that cannot be opened reads as one
 * without lines.
 */
#include "support/diag_log.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

double DiagLine::Number(const std::string& name) const {
    std::string key = name + "=";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        if (at > 0 && text[at - 1] != ' ') continue;  // "row=" is not the end of "arrow="
        const char* start = text.c_str() + at + key.size();
        char* end = nullptr;
        double value = std::strtod(start, &end);
        // A match without a number does not end the search: "row=x row=5" gives 5.
        if (end != start) return value;
    }
    return std::nan("");
}

const DiagLine* DiagLog::Find(const std::string& prefix) const {
    for (const DiagLine& line : lines) {
        // The pointer leads into this log's own vector, so it must not outlive the log or a change
        // to its lines.
        if (line.text.rfind(prefix, 0) == 0) return &line;
    }
    return nullptr;
}

DiagLog ReadDiagLog(const std::string& path) {
    DiagLog log;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        size_t space = text.find(' ');
        if (space == std::string::npos) continue;
        DiagLine line;
        char* end = nullptr;
        line.ms = std::strtod(text.c_str(), &end);
        // The number has to end right at the first space: "12.5 scene 1" is kept, "12.5ms scene 1"
        // is skipped.
        if (end != text.c_str() + space) continue;
        line.text = text.substr(space + 1);
        log.lines.push_back(line);
    }
    return log;
}

std::vector<std::string> DiagEvents(const std::string& path,
                                    const std::vector<std::string>& prefixes) {
    std::vector<std::string> events;
    // Binding the loop to a data member of the returned temporary keeps the whole log alive until
    // the loop ends.
    for (const DiagLine& line : ReadDiagLog(path).lines) {
        bool wanted = prefixes.empty();
        for (const std::string& p : prefixes) wanted = wanted || line.text.rfind(p, 0) == 0;
        if (wanted) events.push_back(line.text);
    }
    return events;
}

std::vector<std::string> TimelineEvents(const std::string& path) {
    return DiagEvents(path, {"scene ", "stage ", "wait ", "frames ", "loop ", "fade-out ", "end "});
}

int CountLines(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

bool FileHasLine(const std::string& path, const std::string& text) {
    return CountLines(path, text) > 0;
}
