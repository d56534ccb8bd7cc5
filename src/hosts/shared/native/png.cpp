// Paletted PNG through libpng. Indices go in and out unchanged; pictures are encoded in memory
// and written as whole files (output_file.h), so a write error is the system's own.
#include "hosts/shared/native/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Far above any picture of the demo; a damaged header cannot make the reader take gigabytes.
constexpr uint64_t MaxPixels = uint64_t{1} << 26;

// unique_ptr calls this only for a non-null pointer, so a failed fopen is never passed to fclose.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message.
bool Fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
}

// libpng reports errors by longjmp; the message goes into a plain buffer for the caller. The
// functions that set the jump hold no C++ objects, so nothing is skipped when it comes.
struct PngMessage {
    // Fixed size, so a longer message is cut by snprintf, which still ends it with a zero.
    char text[200] = "";
};

// Must not return, since libpng cannot go on after an error. The jump lands in the setjmp of
// EncodeRows, DecodeHeader or DecodeRows, which then returns false, and the text stays in the
// PngMessage given at creation.
void PngError(png_structp png, png_const_charp message) {
    auto* out = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(out->text, sizeof out->text, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped, so a picture that only causes warnings still succeeds.
void PngWarning(png_structp, png_const_charp) {}

// libpng hands its bytes to this, into the caller's vector; nothing here can fail but memory.
void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// A vector has nothing to flush, but the function is still needed: given null, libpng would fall
// back to its own flush, which treats the io pointer as a FILE.
void NoFlush(png_structp) {}

bool EncodeRows(png_structp png, png_infop info, std::vector<uint8_t>& out,
                const PalettedImage& image, const png_color* colours, int colour_count) {
    // Returns zero when first called; a libpng error further down comes back here with a nonzero
    // value. It has to precede the other libpng calls, as they may raise one.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, colour_count);
    png_write_info(png, info);
    const uint8_t* pixels = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * image.width);
    }
    png_write_end(png, nullptr);
    return true;
}

bool Encode(const PalettedImage& image, std::vector<uint8_t>& out, PngMessage& message) {
    png_color colours[256];
    int count = static_cast<int>(image.palette.size() / 3);
    // `colours` has room for 256 entries; EncodePalettedPng has already refused larger palettes.
    for (int i = 0; i < count; ++i) {
        colours[i] = {image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr && EncodeRows(png, info, out, image, colours, count);
    // Covers a failure to create either struct, where EncodeRows never ran and so left no message
    // of its own.
    if (info == nullptr) std::snprintf(message.text, sizeof message.text, "out of memory");
    png_destroy_write_struct(&png, &info);
    return ok;
}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colour_type = 0;
    int depth = 0;
};

// Sets its own jump, as DecodeRows does again later: a jump target is dead once the function that
// called setjmp has returned.
bool DecodeHeader(png_structp png, png_infop info, FILE* file, Header& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // ReadPalettedPng has already consumed the 8 signature bytes; without this call libpng would
    // look for them where the first chunk starts.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    header.colour_type = png_get_color_type(png, info);
    header.depth = png_get_bit_depth(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    return true;
}

// `rows` points into the caller's pixels, one pointer per row.
bool DecodeRows(png_structp png, png_infop info, int depth, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Lower depths unpack to one index per byte; the indices stay as stored.
    if (depth < 8) png_set_packing(png);
    // Has to come before png_read_update_info, which fixes the row layout. With it, the passes of
    // an interlaced file are merged into the same full-size rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    // Reads on to the end chunk, so a file cut off after its pixels can still be refused.
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool EncodePalettedPng(const PalettedImage& image, std::vector<uint8_t>& png, std::string* error) {
    size_t entries = image.palette.size() / 3;
    // The row pointers in EncodeRows rely on these checks: a 320x200 picture needs exactly 64000
    // index bytes, and a palette of 256 colours 768 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height ||
        image.palette.size() % 3 != 0 || entries == 0 || entries > 256) {
        return Fail(error, "not a paletted picture (size or palette wrong)");
    }
    png.clear();
    // A paletted picture rarely compresses to less than a quarter of its pixels.
    png.reserve(image.pixels.size() / 4 + image.palette.size() + 1024);
    PngMessage message;
    // On failure `png` may hold the bytes written before the error, so callers must go by the
    // result, not by its size.
    if (!Encode(image, png, message)) return Fail(error, message.text);
    return true;
}

bool WritePalettedPng(const std::string& path, const PalettedImage& image, std::string* error) {
    std::vector<uint8_t> png;
    std::string why;
    if (!EncodePalettedPng(image, png, &why))
        return Fail(error, "cannot write " + path + ": " + why);
    return WriteNamedFile(path, png.data(), png.size(), error);
}

bool WritePalettedPng(const OutputFolder& folder, const std::string& name,
                      const PalettedImage& image, std::string* error) {
    std::vector<uint8_t> png;
    std::string why;
    if (!EncodePalettedPng(image, png, &why)) {
        return Fail(error, "cannot write " + folder.Path() + "/" + name + ": " + why);
    }
    return WriteFileInFolder(folder, name, png.data(), png.size(), error);
}

bool ReadPalettedPng(const std::string& path, PalettedImage& image, std::string* error) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
    uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        return Fail(error, path + ": not a PNG file");
    }
    PngMessage message;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Frees the libpng structs on each return below. It holds references, so it sees the current
    // pointers, and it stands before the null check so that a read struct without its info struct
    // is freed too. Being declared after `file`, it runs before the file is closed.
    struct Destroy {
        png_structp& png;
        png_infop& info;
        ~Destroy() { png_destroy_read_struct(&png, &info, nullptr); }
    } destroy{png, info};
    if (info == nullptr) return Fail(error, path + ": out of memory");
    Header header;
    if (!DecodeHeader(png, info, file.get(), header))
        return Fail(error, path + ": " + message.text);
    if (header.colour_type != PNG_COLOR_TYPE_PALETTE) {
        return Fail(error, path + ": not a paletted PNG (colour type " +
                               std::to_string(header.colour_type) + "); save it with a palette");
    }
    // Checked before the pixels are allocated, and multiplied in 64 bits so that large sides
    // cannot wrap. 8192x8192 is exactly the limit and passes; 8193x8192 is refused. The limit also
    // keeps both sides within int for the casts below.
    if (static_cast<uint64_t>(header.width) * header.height > MaxPixels) {
        return Fail(error, path + ": picture too large (" + std::to_string(header.width) + "x" +
                               std::to_string(header.height) + ")");
    }
    PalettedImage result;
    result.width = static_cast<int>(header.width);
    result.height = static_cast<int>(header.height);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    // The colours belong to libpng's info struct, so they are copied out. The palette keeps the
    // file's own count, which may be below 256.
    for (int i = 0; i < count; ++i) {
        result.palette.insert(result.palette.end(),
                              {colours[i].red, colours[i].green, colours[i].blue});
    }
    result.pixels.resize(static_cast<size_t>(result.width) * result.height);
    // Rows are `width` bytes apart because DecodeRows unpacks to one byte per index. The pointers
    // stay valid only while `result.pixels` is not resized.
    std::vector<png_bytep> rows(static_cast<size_t>(result.height));
    for (int y = 0; y < result.height; ++y) {
        rows[y] = result.pixels.data() + static_cast<size_t>(y) * result.width;
    }
    if (!DecodeRows(png, info, header.depth, rows.data())) {
        return Fail(error, path + ": " + message.text);
    }
    // The caller's picture is replaced only here, so after a failure it is as it was.
    image = std::move(result);
    return true;
}
