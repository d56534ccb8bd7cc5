// The six files of the data set, encoded from the generators, and their writing: each file
// whole under a temporary name, then renamed (output_file.h).
#include "dataset.h"
#include "encode/pcx_writer.h"
#include "machine/output_file.h"

namespace k5data {

// The first frame carries the palette once more, so the stream can also be cut at that frame
// and still show its colours; the scenes read the same palette twice.
std::vector<uint8_t> TitleStream() {
    const Palette palette = TitleStreamPalette();
    zr7::AnimWriter w;
    w.WritePalette(palette);
    for (int f = 0; f < TitleFrames; ++f) w.WriteFrame(TitleFrame(f).data(), &palette, f == 0);
    return w.bytes();
}

// The first frame is the backdrop itself, so the stream shows the picture in any viewer; the
// scene reads it only for its palette and then places the mirrored halves over it.
std::vector<uint8_t> BackdropStream() {
    const Pixels backdrop = Backdrop();
    const Palette palette = DuskPalette();
    zr7::AnimWriter w;
    w.WriteFrame(backdrop.data(), &palette, true);
    const std::vector<uint8_t> halves = MirroredHalves(backdrop);
    w.WriteBytes(halves.data(), halves.size());
    return w.bytes();
}

std::vector<uint8_t> WaveStream() {
    const Palette palette = WavePalette();
    zr7::AnimWriter w;
    w.WriteFrame(WavePicture().data(), &palette, true);
    return w.bytes();
}

std::vector<uint8_t> TexturePcx() {
    const Palette palette = DuskPalette();
    return zr7::WritePcx(Texture().data(), TextureSize, TextureSize, palette.data());
}

// The reveal order is data, not a picture; its palette is a grey ramp so it can be looked at.
std::vector<uint8_t> RevealPcx() {
    Palette grey{};
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) grey[3 * i + c] = static_cast<uint8_t>(i < 128 ? i / 2 : 63);
    return zr7::WritePcx(RevealOrder().data(), TextureSize, TextureSize, grey.data());
}

std::vector<uint8_t> SongBytes() {
    return s3m::WriteModule(Song());
}

std::vector<DataFile> DataSetFiles() {
    return {{"epilli.zr7", TitleStream()}, {"sulvake.zr7", BackdropStream()},
            {"kroop.zr7", WaveStream()},   {"tarpo.zr7", TexturePcx()},
            {"mirvel.zr7", RevealPcx()},   {"gaggu.zr7", SongBytes()}};
}

bool WriteFiles(const std::string& dir, const std::vector<DataFile>& files, std::string* error) {
    OutputFolder folder;
    if (!folder.Open(dir)) {
        if (error) *error = folder.Error();
        return false;
    }
    for (const DataFile& file : files) {
        if (!WriteFileInFolder(folder, file.name, file.bytes.data(), file.bytes.size(), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace k5data
