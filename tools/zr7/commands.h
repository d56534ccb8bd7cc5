// The zr7 subcommands. Each throws ToolError with one line for the user on wrong input.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace zr7 {

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct InfoOptions {
    std::string file;
    bool paletteFirst = false;
    int frames = -1;  // -1: frames up to the end of the file
};
struct DecodeOptions {
    std::string file, outDir;
    bool paletteFirst = false;
    int frames = -1;  // -1: every whole frame of the file
    bool raw = false;
};
struct EncodeOptions {
    std::string out;
    std::vector<std::string> frames;
    bool paletteFirst = false;
    std::string thenRaw;
};
struct PcxDecodeOptions {
    std::string file, out;
    std::string size = "256x256";
    bool raw = false;
};
struct PcxEncodeOptions {
    std::string in, out;
};

// Each returns the process's exit code after printing what it has to say on stdout.
int RunInfo(const InfoOptions& options);
int RunDecode(const DecodeOptions& options);
int RunEncode(const EncodeOptions& options);
int RunPcxDecode(const PcxDecodeOptions& options);
int RunPcxEncode(const PcxEncodeOptions& options);

}  // namespace zr7
