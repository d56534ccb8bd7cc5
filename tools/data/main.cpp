// kelvas5-data DIR [--preview] [--report]: writes the demo's default data set.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>

#include "dataset.h"
#include "machine/process_start.h"

// Builds the six files in memory and writes them into DIR, then adds the previews and the music
// report if the flags ask for them. The flags are served last, so when a preview or the
// measurement fails, the data files are already in place. The exit status is 2 for a usage error,
// 1 for a failure while making or writing the data, and 0 after a full run.
int main(int argc, char** argv) {
    OpenStandardDescriptors();
    FileSizeLimitIsAWriteError();
    CLI::App app{"Writes the kelvas5 default data set: six files, the same bytes on every run."};
    std::string dir;
    bool preview = false, report = false;
    app.add_option("DIR", dir, "directory to write into (created if missing)")->required();
    app.add_flag("--preview", preview, "also write PNG previews into DIR/preview");
    app.add_flag("--report", report, "print the music's length, peak and RMS per order position");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help, with exit code 0; app.exit prints the text and hands back
        // the code.
        if (e.get_exit_code() == 0) return ExitAfterOutput("kelvas5-data", app.exit(e));
        // One line that says what is missing, then the usage; 2 as for any usage error.
        std::string what = dynamic_cast<const CLI::RequiredError*>(&e) != nullptr
                               ? "DIR is required: the folder to write the data set into"
                               : e.what();
        std::fprintf(stderr, "kelvas5-data: %s\n\n%s", what.c_str(), app.help().c_str());
        return 2;
    }
    // An argument can be present and still empty, and the preview path would then become /preview
    // at the root.
    if (dir.empty()) {
        std::fprintf(stderr,
                     "kelvas5-data: DIR is empty: name the folder to write the data set into\n\n%s",
                     app.help().c_str());
        return 2;
    }

    try {
        std::string error;
        const std::vector<k5data::DataFile> files = k5data::DataSetFiles();
        if (!k5data::WriteFiles(dir, files, &error)) {
            std::fprintf(stderr, "kelvas5-data: %s\n", error.c_str());
            return 1;
        }
        if (preview && !k5data::WritePreviews(dir + "/preview", &error)) {
            std::fprintf(stderr, "kelvas5-data: %s\n", error.c_str());
            return 1;
        }
        if (report) {
            k5data::MixReport mix;
            // The module is taken as the last entry of DataSetFiles, so a new file must go in
            // before it.
            if (!k5data::MeasureMix(files.back().bytes, mix, &error)) {
                std::fprintf(stderr, "kelvas5-data: cannot measure gaggu.zr7: %s\n", error.c_str());
                return 1;
            }
            std::fputs(k5data::FormatMixReport(mix).c_str(), stdout);
        }
    } catch (const std::bad_alloc&) {
        std::fputs("kelvas5-data: out of memory\n", stderr);
        return 1;
    }
    return 0;
}
