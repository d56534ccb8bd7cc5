// The music's instruments, synthesised as PCM. Pitched ones hold whole periods of their wave in
// their loop and carry the sample rate at which C-4 sounds at pitch.
#pragma once
#include "s3m/s3m_writer.h"

namespace k5data::instrument {

// 1-based instrument numbers, as the patterns name them.
enum : uint8_t {
    Kick = 1,
    Snare,
    ClosedHat,
    OpenHat,
    Crash,
    Bass,
    Lead,
    Pad,
    Arp,
    SoftArp,
    Riser,
    SoftLead,
    Count = SoftLead
};

std::vector<s3m::Instrument> MakeInstruments();

}  // namespace k5data::instrument
