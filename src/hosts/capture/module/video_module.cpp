// The entry point of kelvas5-video.so.
#include "hosts/capture/video_module.h"

#include "hosts/capture/video_exporter.h"

namespace {

// On failure the unique_ptr destroys the exporter and the caller gets null. On success ownership
// leaves as a raw pointer, which has to come back through Destroy to be deleted by this module.
CaptureOutput* Start(const VideoSettings& settings, const RefreshRate& refresh,
                     std::optional<double> escape_at_seconds, std::string* error) {
    auto exporter = std::make_unique<VideoExporter>();
    if (!exporter->Start(settings, refresh, escape_at_seconds, error)) return nullptr;
    return exporter.release();
}

void Destroy(CaptureOutput* output) {
    delete output;
}

const VideoModule Module = {ContainerForPath, CheckVideoSettings, Start, Destroy};

}  // namespace

extern "C" const VideoModule* K5VideoModule() {
    return &Module;
}
