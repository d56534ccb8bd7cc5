// zr7: the animation streams and PCX pictures of the demo, listed, decoded through the
// system's own readers and written from PNG pictures.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>

#include "commands.h"
#include "machine/process_start.h"
#include "machine/runtime.h"

namespace {

// The runtime's report as one line: its cause and the error number.
std::string OneLine(const ProcessExit& exit) {
    // Keeps what follows the first line break, then drops the program prefix and trailing line
    // breaks. A report of "X", a break and "kelvas5: disk full" with code 5 gives "disk full
    // (runtime error 5)".
    std::string cause = exit.report;
    if (size_t line = cause.find('\n'); line != std::string::npos) cause = cause.substr(line + 1);
    // rfind with position 0 tests only the start of the string; 9 is the length of the prefix, its
    // space included.
    if (cause.rfind("kelvas5: ", 0) == 0) cause = cause.substr(9);
    while (!cause.empty() && cause.back() == '\n') cause.pop_back();
    return cause + " (runtime error " + std::to_string(exit.code) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    // These two calls come before parsing and so before any command opens a file.
    OpenStandardDescriptors();
    FileSizeLimitIsAWriteError();
    CLI::App app{"Animation streams and PCX pictures of kelvas5"};
    // Exactly one subcommand must be given; the dispatch at the end relies on this.
    app.require_subcommand(1);

    // CLI11 stores references to these fields and fills them during parse, so each options struct
    // has to live until then. A field whose option is not given keeps its default from commands.h.
    zr7::InfoOptions info;
    CLI::App* infoCmd = app.add_subcommand("info", "List the sections of an animation stream");
    infoCmd->add_option("FILE", info.file, "the stream")->required();
    infoCmd->add_flag("--palette-first", info.paletteFirst, "the stream begins with a palette");
    // The check turns down negative numbers from the user, which leaves -1 to mean that the option
    // was not given.
    infoCmd->add_option("--frames", info.frames, "frames before the caller bytes (default: all)")
        ->check(CLI::NonNegativeNumber);

    zr7::DecodeOptions decode;
    CLI::App* decodeCmd =
        app.add_subcommand("decode", "Decode frames to OUTDIR/frame-NNNN.png with the reader");
    decodeCmd->add_option("FILE", decode.file, "the stream")->required();
    decodeCmd->add_option("OUTDIR", decode.outDir, "where the frames go")->required();
    decodeCmd->add_flag("--palette-first", decode.paletteFirst, "the stream begins with a palette");
    // 0 passes the check and decodes no frames, unlike the default -1, which takes every whole
    // frame.
    decodeCmd->add_option("--frames", decode.frames, "frames to decode (default: all)")
        ->check(CLI::NonNegativeNumber);
    decodeCmd->add_flag("--raw", decode.raw,
                        "one OUTDIR/frames.raw: per frame the 65536-byte buffer and the palette");

    zr7::EncodeOptions encode;
    CLI::App* encodeCmd =
        app.add_subcommand("encode", "Write 320x200 8-bit paletted PNG frames as a stream");
    encodeCmd->add_option("OUT", encode.out, "the stream to write")->required();
    // A vector positional takes all remaining arguments, which is why OUT is declared before it.
    // Being required, it holds at least one frame when RunEncode runs.
    encodeCmd->add_option("FRAME", encode.frames, "the frames, in order")->required();
    encodeCmd->add_flag("--palette-first", encode.paletteFirst,
                        "begin with a palette section (the first frame's palette)");
    encodeCmd->add_option("--then-raw", encode.thenRaw, "a file appended as caller bytes");

    zr7::PcxDecodeOptions pcxDecode;
    CLI::App* pcxDecodeCmd =
        app.add_subcommand("pcx-decode", "Decode a PCX picture with the system's loader");
    pcxDecodeCmd->add_option("FILE", pcxDecode.file, "the PCX picture")->required();
    pcxDecodeCmd->add_option("OUT", pcxDecode.out, "the PNG (or raw) to write")->required();
    // The size is handed on as text; nothing in main parses it.
    pcxDecodeCmd->add_option("--size", pcxDecode.size, "bytes per line x lines")
        ->default_val("256x256");
    pcxDecodeCmd->add_flag("--raw", pcxDecode.raw,
                           "write the 65536-byte buffer and the palette instead of a PNG");

    zr7::PcxEncodeOptions pcxEncode;
    CLI::App* pcxEncodeCmd =
        app.add_subcommand("pcx-encode", "Write an 8-bit paletted PNG as a PCX picture");
    pcxEncodeCmd->add_option("IN", pcxEncode.in, "the PNG")->required();
    pcxEncodeCmd->add_option("OUT", pcxEncode.out, "the PCX to write")->required();

    // Parsing has its own try block because CLI11 also reports a help request by throwing.
    // app.exit prints the message and returns 0 for help; every other result is folded into exit
    // code 1.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return ExitAfterOutput("zr7", app.exit(e) == 0 ? 0 : 1);
    }
    try {
        // A subcommand converts to true when it was the one parsed. Since one is required,
        // pcx-encode is what remains after the four tests, so a new subcommand needs its own test
        // above that last return.
        if (*infoCmd) return zr7::RunInfo(info);
        if (*decodeCmd) return zr7::RunDecode(decode);
        if (*encodeCmd) return zr7::RunEncode(encode);
        if (*pcxDecodeCmd) return zr7::RunPcxDecode(pcxDecode);
        return zr7::RunPcxEncode(pcxEncode);
    } catch (const zr7::ToolError& e) {
        std::fprintf(stderr, "zr7: %s\n", e.what());
    } catch (const ProcessExit& e) {
        // A runtime failure during a command arrives as an exception carrying a report and a code,
        // and is cut down to one line like the tool's own errors.
        std::fprintf(stderr, "zr7: %s\n", OneLine(e).c_str());
    } catch (const std::bad_alloc&) {
        // A fixed text is used here so that no string has to be built when memory has run out.
        std::fputs("zr7: out of memory\n", stderr);
    }
    // Reached only from the three handlers above, so each reported failure exits with 1.
    return 1;
}
