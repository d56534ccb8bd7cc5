// The entry point of kelvas5-video.so.
#include "hosts/capture/video_module.h"

#include <new>
#include <system_error>

#include "hosts/capture/video_exporter.h"

namespace {

CaptureOutput* Start(const VideoSettings& settings, const RefreshRate& refresh,
                     std::optional<double> escape_at_seconds, std::string* error) {
    // The module's edge: a thread that cannot start or memory that runs out is one line.
    try {
        auto exporter = std::make_unique<VideoExporter>();
        if (!exporter->Start(settings, refresh, escape_at_seconds, error)) return nullptr;
        return exporter.release();
    } catch (const std::bad_alloc&) {
        *error = "out of memory for the video's encoders";
    } catch (const std::system_error& e) {
        *error = "cannot start the video's threads: " + e.code().message();
    }
    return nullptr;
}

void Destroy(CaptureOutput* output) {
    delete output;
}

const VideoModule Module = {ResolveVideoSettings, Start, Destroy};

}  // namespace

extern "C" const VideoModule* K5VideoModule() {
    return &Module;
}
