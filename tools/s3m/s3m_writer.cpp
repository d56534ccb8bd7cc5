/*
 * Turns a Module into the bytes of a Scream Tracker 3 module, in one growing vector that the
 * helpers append to or patch by offset. The header, order list and room for the pointer tables go
 * first, then instrument headers, patterns and sample data. A block's address is known only once
 * it is reached, so its pointer is patched in then; sample addresses go back into instrument
 * headers written earlier. Input beyond the format's limits throws std::length_error, while the
 * channel count, loop points and cell and instrument volumes are clamped.
 */
#include "s3m/s3m_writer.h"

#include <algorithm>
#include <stdexcept>

#include "machine/little_endian.h"

namespace s3m {
namespace {

constexpr size_t HeaderBytes = 0x60;
constexpr size_t InstrumentBytes = 0x50;
constexpr uint8_t NoteInstrumentFollows = 0x20;
constexpr uint8_t VolumeFollows = 0x40;
constexpr uint8_t EffectFollows = 0x80;
constexpr uint8_t SampleLooped = 1;
constexpr uint8_t Sample16Bit = 4;
constexpr uint8_t PanTablePresent = 252;
constexpr uint8_t PanSet = 0x20;
constexpr uint8_t ChannelOff = 255;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    PutLittleEndian(&out[at], v, 2);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    PutLittleEndian(&out[at], v, 4);
}

void PutName(std::vector<uint8_t>& out, size_t at, const std::string& name, size_t room) {
    // With the room of 28 used here, longer names are cut to 27 characters. The zeros after the
    // name come from the buffer, which must already be cleared there.
    size_t n = std::min(name.size(), room - 1);  // always zero-terminated
    std::copy_n(name.begin(), n, out.begin() + static_cast<ptrdiff_t>(at));
}

// Parapointers count 16-byte paragraphs, so every block starts on one.
size_t AlignToParagraph(std::vector<uint8_t>& out) {
    // Size 0x65 becomes 0x70; a multiple of 16 stays as it is.
    out.resize((out.size() + 15) & ~size_t{15}, 0);
    return out.size();
}

// The division drops any remainder, so the offset must come from AlignToParagraph. The last offset
// that fits is 0xFFFF0.
uint16_t Parapointer(size_t offset) {
    if (offset / 16 > 0xFFFF)
        throw std::length_error("S3M module larger than 1 MB of parapointers");
    return static_cast<uint16_t>(offset / 16);
}

// ST3 lays channels out alternately on the left and right: L1 R1 L2 R2 ... L8 R8.
uint8_t ChannelSetting(int channel) {
    // Channels 0, 1, 2, 3 give 0, 8, 1, 9. The mask makes the pattern repeat, so channel 16 gives
    // 0 again.
    int pair = (channel >> 1) & 7;
    return static_cast<uint8_t>((channel & 1) ? 8 + pair : pair);
}

void WritePattern(std::vector<uint8_t>& out, const Pattern& pattern, int channels) {
    size_t start = out.size();
    // Room for the length word, which counts these two bytes too and is filled in once the rows
    // are packed.
    out.resize(start + 2);
    for (int row = 0; row < Rows; ++row) {
        for (int c = 0; c < channels; ++c) {
            const Cell& cell = pattern.rows[row][c];
            // The channel number takes the low five bits and the flags the top three: a volume
            // alone on channel 3 is 0x43.
            uint8_t what = static_cast<uint8_t>(c);
            bool noteOrInstrument = cell.note != NoNote || cell.instrument != 0;
            if (noteOrInstrument) what |= NoteInstrumentFollows;
            if (cell.volume != NoVolume) what |= VolumeFollows;
            if (cell.effect != 0) what |= EffectFollows;
            // An empty cell must write nothing: on channel 0 its byte would be 0, which ends the
            // row.
            if (what == c) continue;
            out.push_back(what);
            // Note and instrument travel as a pair, so a cell with only an instrument still writes
            // NoNote.
            if (noteOrInstrument) {
                out.push_back(cell.note);
                out.push_back(cell.instrument);
            }
            if (cell.volume != NoVolume) out.push_back(std::min<uint8_t>(cell.volume, 64));
            if (cell.effect != 0) {
                out.push_back(cell.effect);
                out.push_back(cell.info);
            }
        }
        out.push_back(0);  // end of row
    }
    size_t length = out.size() - start;
    if (length > 0xFFFF) throw std::length_error("S3M pattern too long");
    Put16(out, start, static_cast<uint32_t>(length));
}

// The header says ffi = 2: samples are stored unsigned, so signed PCM is offset by half range.
void WriteSamples(std::vector<uint8_t>& out, const Instrument& ins) {
    for (int16_t s : ins.samples) {
        // Flipping the top bit maps -32768 to 0, 0 to 0x8000 and 32767 to 0xFFFF. 8-bit samples
        // keep just the upper byte, so silence is 0x80.
        uint16_t u = static_cast<uint16_t>(s) ^ 0x8000;
        if (ins.sixteenBit) {
            out.push_back(static_cast<uint8_t>(u));
            out.push_back(static_cast<uint8_t>(u >> 8));
        } else {
            out.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
}

}  // namespace

std::vector<uint8_t> WriteModule(const Module& module) {
    int channels = std::clamp(module.channels, 1, MaxChannels);
    std::vector<uint8_t> orders = module.orders;
    if (orders.size() > 255) throw std::length_error("S3M order list longer than 255");
    if (orders.size() % 2 != 0) orders.push_back(OrderEnd);  // the format wants an even count
    if (module.instruments.size() > 255 || module.patterns.size() > 255)
        throw std::length_error("S3M holds at most 255 instruments and patterns");
    bool panTable = std::any_of(module.channelPan.begin(), module.channelPan.begin() + channels,
                                [](uint8_t p) { return p != 0; });

    std::vector<uint8_t> out(HeaderBytes, 0);
    PutName(out, 0, module.title, 28);
    out[0x1C] = 0x1A;
    out[0x1D] = 16;  // ST3 module
    Put16(out, 0x20, static_cast<uint32_t>(orders.size()));
    Put16(out, 0x22, static_cast<uint32_t>(module.instruments.size()));
    Put16(out, 0x24, static_cast<uint32_t>(module.patterns.size()));
    Put16(out, 0x26, 0);       // flags
    Put16(out, 0x28, 0x1320);  // Scream Tracker 3.20
    Put16(out, 0x2A, 2);       // unsigned samples
    out[0x2C] = 'S';
    out[0x2D] = 'C';
    out[0x2E] = 'R';
    out[0x2F] = 'M';
    out[0x30] = module.globalVolume;
    out[0x31] = module.initialSpeed;
    out[0x32] = module.initialTempo;
    out[0x33] = static_cast<uint8_t>(module.masterVolume | 0x80);  // stereo
    out[0x34] = 0;                                                 // no click removal
    out[0x35] = panTable ? PanTablePresent : 0;
    for (int c = 0; c < MaxChannels; ++c)
        out[0x40 + c] = c < channels ? ChannelSetting(c) : ChannelOff;

    out.insert(out.end(), orders.begin(), orders.end());
    // Kept as an offset, since a pointer into the vector would dangle when it grows.
    size_t instrumentPointers = out.size();
    out.resize(out.size() + 2 * module.instruments.size());
    size_t patternPointers = out.size();
    out.resize(out.size() + 2 * module.patterns.size());
    if (panTable) {
        for (int c = 0; c < MaxChannels; ++c) {
            uint8_t pan = c < channels ? module.channelPan[c] : 0;
            // Any nonzero pan sets the flag and keeps its low four bits: 7 gives 0x27 and 16 gives
            // 0x20, while 0 leaves the channel without a setting.
            out.push_back(pan != 0 ? static_cast<uint8_t>(PanSet | (pan & 15)) : 0);
        }
    }

    std::vector<size_t> instrumentAt;
    for (size_t i = 0; i < module.instruments.size(); ++i) {
        size_t at = AlignToParagraph(out);
        instrumentAt.push_back(at);
        Put16(out, instrumentPointers + 2 * i, Parapointer(at));
        out.resize(at + InstrumentBytes, 0);
        const Instrument& ins = module.instruments[i];
        out[at] = 1;  // PCM
        uint32_t length = static_cast<uint32_t>(ins.samples.size());
        // Length and loop points count samples, not bytes, even for 16-bit data.
        Put32(out, at + 0x10, length);
        Put32(out, at + 0x14, std::min(ins.loopStart, length));
        Put32(out, at + 0x18, std::min(ins.loopEnd, length));
        out[at + 0x1C] = std::min<uint8_t>(ins.volume, 64);
        out[at + 0x1E] = 0;  // not packed
        out[at + 0x1F] = static_cast<uint8_t>((ins.loop ? SampleLooped : 0) |
                                              (ins.sixteenBit ? Sample16Bit : 0));
        Put32(out, at + 0x20, ins.c2spd);
        PutName(out, at + 0x30, ins.name, 28);
        out[at + 0x4C] = 'S';
        out[at + 0x4D] = 'C';
        out[at + 0x4E] = 'R';
        out[at + 0x4F] = 'S';
    }

    for (size_t p = 0; p < module.patterns.size(); ++p) {
        size_t at = AlignToParagraph(out);
        Put16(out, patternPointers + 2 * p, Parapointer(at));
        WritePattern(out, module.patterns[p], channels);
    }

    for (size_t i = 0; i < module.instruments.size(); ++i) {
        size_t at = AlignToParagraph(out);
        uint32_t paragraphs = static_cast<uint32_t>(at / 16);
        // Just the start of a sample has to lie below 1 MB; its data may run past it. An
        // instrument without samples still gets an address, with length 0.
        if (paragraphs > 0xFFFF) throw std::length_error("S3M sample data beyond 1 MB");
        size_t header = instrumentAt[i];
        out[header + 0x0D] = static_cast<uint8_t>(paragraphs >> 16);  // memseg: high byte first
        Put16(out, header + 0x0E, paragraphs & 0xFFFF);
        WriteSamples(out, module.instruments[i]);
    }
    AlignToParagraph(out);
    return out;
}

}  // namespace s3m
