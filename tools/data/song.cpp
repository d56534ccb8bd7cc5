// The music: "gaggu", in A minor with one turn to C major, written row by row to the script
// the scenes follow. Speed 6, tempo 125: a row is 120 ms, a 16-row bar 1.92 s, a pattern 7.68 s.
// One pattern per order position, all 64 rows long but the breakdown's; each position's comment
// says what it carries on screen.
#include <algorithm>
#include <string>
#include <string_view>

#include "dataset.h"
#include "instruments.h"

namespace k5data {
namespace {

using namespace instrument;
using s3m::Cell;
using s3m::Effect;
using s3m::Note;

enum Channel : int {
    ChKick,
    ChSnare,
    ChHat,
    ChFx,  // crash and risers
    ChBass,
    ChPadLow,
    ChPadMid,
    ChArp,
    ChLead,
    ChEcho,  // the lead's echo in the calm part; the pad's top voice elsewhere
    ChannelCount
};
// Drums and bass in the middle, the pad spread a little, arpeggio and echo apart.
constexpr uint8_t Pans[ChannelCount] = {8, 8, 8, 8, 8, 5, 10, 3, 7, 12};

// Rows the breakdown (position 4) plays before its pattern break: the backdrop is fully in
// after about 13 of them, and the texture starts with position 5.
constexpr int BreakdownRows = 24;

struct Chord {
    uint8_t pad[3];
    uint8_t bass;  // the low root; the octave above is bass + 12 semitones
    uint8_t arpRoot;
    uint8_t arpInfo;  // J: the chord's third and fifth above the root
};
constexpr Chord Am = {{Note(3, 9), Note(4, 0), Note(4, 4)}, Note(1, 9), Note(4, 9), 0x37};
constexpr Chord F = {{Note(3, 9), Note(4, 0), Note(4, 5)}, Note(1, 5), Note(4, 5), 0x47};
constexpr Chord C = {{Note(3, 7), Note(4, 0), Note(4, 4)}, Note(2, 0), Note(5, 0), 0x47};
constexpr Chord G = {{Note(3, 7), Note(3, 11), Note(4, 2)}, Note(1, 7), Note(4, 7), 0x47};

constexpr const Chord* Minor[4] = {&Am, &F, &C, &G};
constexpr const Chord* Major[4] = {&C, &G, &Am, &F};

uint8_t OctaveUp(uint8_t note) {
    return static_cast<uint8_t>(note + 0x10);
}

// The song as one long run of rows: row r of position p is p * 64 + r, so a phrase or an echo
// may run on into the next pattern.
class Score {
public:
    explicit Score(int positions) : patterns_(positions) {}

    Cell& At(int songRow, int channel) {
        return patterns_[songRow / s3m::Rows].at(songRow % s3m::Rows, channel);
    }
    void Hit(int songRow, int channel, uint8_t note, uint8_t ins, uint8_t volume) {
        if (songRow / s3m::Rows >= static_cast<int>(patterns_.size())) return;
        Cell& c = At(songRow, channel);
        c.note = note;
        c.instrument = ins;
        c.volume = volume;
    }
    void Fx(int songRow, int channel, char letter, uint8_t info) {
        if (songRow / s3m::Rows >= static_cast<int>(patterns_.size())) return;
        Cell& c = At(songRow, channel);
        c.effect = Effect(letter);
        c.info = info;
    }
    void Cut(int songRow, int channel) { Hit(songRow, channel, s3m::NoteOff, 0, s3m::NoVolume); }
    std::vector<s3m::Pattern>& patterns() { return patterns_; }

private:
    std::vector<s3m::Pattern> patterns_;
};

int Bar(int position, int bar) {
    return position * s3m::Rows + bar * 16;
}

// Melodies are written as "E-5:6 D-5:2 ---:4": note, then length in rows; "---" is a rest.
uint8_t ParseNote(std::string_view n) {
    constexpr int Semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semi = Semis[n[0] - 'A'] + (n[1] == '#' ? 1 : 0);
    return Note(n[2] - '0', semi);
}

struct Voice {
    int channel;
    uint8_t ins;
    uint8_t volume;
    bool vibrato;
};

// Writes a phrase; held notes get vibrato after their first two rows. Returns the rows used.
int Phrase(Score& s, int songRow, std::string_view text, const Voice& v) {
    int row = songRow;
    bool first = true;
    while (!text.empty()) {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
        if (text.empty()) break;
        const size_t end = text.find(' ');
        std::string_view token = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        const int length = std::stoi(std::string(token.substr(4)));
        if (token.substr(0, 3) == "---") {
            s.Cut(row, v.channel);
        } else {
            const uint8_t accent = first ? 4 : 0;
            s.Hit(row, v.channel, ParseNote(token), v.ins,
                  std::min<uint8_t>(64, v.volume + accent));
            if (v.vibrato && length >= 4)
                for (int r = 2; r < length; ++r) s.Fx(row + r, v.channel, 'H', 0x53);
        }
        first = false;
        row += length;
    }
    return row - songRow;
}

// The lead, and in the calm part its echo three rows behind, quieter and on the other side.
void LeadLine(Score& s, int songRow, std::string_view text, uint8_t ins, uint8_t volume,
              bool echo) {
    Phrase(s, songRow, text, {ChLead, ins, volume, true});
    if (echo)
        Phrase(s, songRow + 3, text, {ChEcho, ins, static_cast<uint8_t>(volume * 11 / 20), true});
}

// A pad chord that swells in over its first rows. `voices` 2 leaves the echo channel free.
void PadBar(Score& s, int songRow, const Chord& c, uint8_t volume, int voices = 3) {
    const int channels[3] = {ChPadLow, ChPadMid, ChEcho};
    for (int v = 0; v < voices; ++v) {
        s.Hit(songRow, channels[v], c.pad[v], Pad,
              static_cast<uint8_t>(volume > 20 ? volume - 20 : 0));
        s.Fx(songRow + 1, channels[v], 'D', 0x20);
        s.Fx(songRow + 2, channels[v], 'D', 0x20);
    }
}

enum class BassStyle { Octaves, Held, HalfTime };

void BassBar(Score& s, int songRow, const Chord& c, BassStyle style, uint8_t volume) {
    switch (style) {
        case BassStyle::Octaves:
            // Eighths, root and octave; the last eighth walks towards the next bar.
            for (int r = 0; r < 16; r += 2) {
                const bool up = (r / 2) % 2 == 1;
                s.Hit(songRow + r, ChBass, up ? OctaveUp(c.bass) : c.bass, Bass,
                      static_cast<uint8_t>(up ? volume - 6 : volume));
            }
            break;
        case BassStyle::Held:
            s.Hit(songRow, ChBass, c.bass, Bass, volume);
            break;
        case BassStyle::HalfTime:
            s.Hit(songRow, ChBass, c.bass, Bass, volume);
            s.Hit(songRow + 6, ChBass, c.bass, Bass, static_cast<uint8_t>(volume - 8));
            s.Hit(songRow + 8, ChBass, c.bass, Bass, volume);
            s.Hit(songRow + 14, ChBass, OctaveUp(c.bass), Bass, static_cast<uint8_t>(volume - 8));
            break;
    }
}

// The arpeggio runs the chord's tones on every tick; notes restrike every `every` rows.
void ArpBar(Score& s, int songRow, const Chord& c, uint8_t ins, uint8_t volume, int every) {
    for (int r = 0; r < 16; ++r) {
        if (r % every == 0)
            s.Hit(songRow + r, ChArp, c.arpRoot, ins,
                  static_cast<uint8_t>(r % 4 == 0 ? volume : volume * 3 / 4));
        s.Fx(songRow + r, ChArp, 'J', c.arpInfo);
    }
}

enum class Beat { Full, HalfTime };

void Hats(Score& s, int songRow, int rows, uint8_t volume) {
    for (int r = 0; r < rows; r += 2) {
        if (r % 16 == 14)
            s.Hit(songRow + r, ChHat, Note(4, 0), OpenHat, volume);
        else
            s.Hit(songRow + r, ChHat, Note(4, 0), ClosedHat,
                  static_cast<uint8_t>(r % 4 == 2 ? volume : volume * 2 / 3));
    }
}

void BeatBar(Score& s, int songRow, Beat beat, bool fill = false) {
    if (beat == Beat::Full) {
        for (int r : {0, 8, 10}) s.Hit(songRow + r, ChKick, Note(4, 0), Kick, 62);
        for (int r : {4, 12}) s.Hit(songRow + r, ChSnare, Note(4, 0), Snare, 54);
        if (fill) {
            s.Hit(songRow + 14, ChSnare, Note(4, 0), Snare, 38);
            s.Hit(songRow + 15, ChSnare, Note(4, 0), Snare, 46);
        }
        Hats(s, songRow, 16, 34);
    } else {
        for (int r : {0, 10}) s.Hit(songRow + r, ChKick, Note(4, 0), Kick, 58);
        s.Hit(songRow + 8, ChSnare, Note(4, 0), Snare, 52);
        if (fill) s.Hit(songRow + 15, ChSnare, Note(4, 0), Snare, 34);
        Hats(s, songRow, 16, 26);
    }
}

// A snare roll growing louder; its last rows double up with the retrigger effect.
void SnareRoll(Score& s, int fromRow, int toRow, int retrigFrom) {
    for (int r = fromRow; r < toRow; ++r) {
        const int volume = 26 + (r - fromRow) * 30 / std::max(1, toRow - fromRow - 1);
        s.Hit(r, ChSnare, Note(4, 0), Snare, static_cast<uint8_t>(volume));
        if (r >= retrigFrom) s.Fx(r, ChSnare, 'Q', 0x03);
    }
}

// Filtered noise swept upwards, rising in level, into the next downbeat: the rows that do not
// raise the volume bend the pitch up, and the bend speeds up as the period shrinks.
void RiserSweep(Score& s, int fromRow, int toRow, uint8_t peakVolume) {
    constexpr int StartVolume = 6;
    s.Hit(fromRow, ChFx, Note(3, 0), Riser, StartVolume);
    const int rows = toRow - fromRow;
    const int steps = (peakVolume - StartVolume) / 5;  // D10 adds 5 per row at speed 6
    int done = 0;
    for (int r = 1; r < rows; ++r) {
        if (done < steps && r * steps / rows >= done) {
            s.Fx(fromRow + r, ChFx, 'D', 0x10);
            ++done;
        } else {
            s.Fx(fromRow + r, ChFx, 'F', 0x02);
        }
    }
}

// The last rows before a drop, over one chord: the pad and bass on it, a kick on the beats
// and a snare roll, and the arpeggio's filter opening: the bright arpeggio swells in on the
// lead's channel, free until the theme, while the filtered one fades under it.
void BuildUp(Score& s, int fromRow, int toRow, const Chord& c) {
    PadBar(s, fromRow, c, 44);
    s.Hit(fromRow, ChBass, c.bass, Bass, 40);
    for (int r = fromRow + 4; r < toRow; r += 4) s.Hit(r, ChBass, OctaveUp(c.bass), Bass, 36);
    for (int r = fromRow; r < toRow; r += 4) s.Hit(r, ChKick, Note(4, 0), Kick, 56);
    SnareRoll(s, fromRow, toRow, toRow - 4);
    const int rows = std::max(1, toRow - fromRow - 1);
    for (int r = fromRow; r < toRow; ++r) {
        const int k = r - fromRow;
        if (k % 2 == 0) {
            s.Hit(r, ChArp, c.arpRoot, SoftArp, static_cast<uint8_t>(30 - 14 * k / rows));
            s.Hit(r, ChLead, c.arpRoot, Arp, static_cast<uint8_t>(8 + 24 * k / rows));
        }
        s.Fx(r, ChArp, 'J', c.arpInfo);
        s.Fx(r, ChLead, 'J', c.arpInfo);
    }
}

void CrashHit(Score& s, int songRow, uint8_t volume) {
    s.Hit(songRow, ChFx, Note(4, 0), instrument::Crash, volume);
}

void Progression(Score& s, int position, const Chord* const* chords, uint8_t padVolume,
                 int padVoices) {
    for (int b = 0; b < 4; ++b) PadBar(s, Bar(position, b), *chords[b], padVolume, padVoices);
}

// The theme: A over Am-F-C-G, A' with a rising last bar, B an octave up with the climax.
constexpr std::string_view ThemeA =
    "A-4:2 C-5:2 E-5:6 D-5:2 C-5:2 D-5:2  C-5:2 A-4:2 F-5:6 E-5:2 C-5:2 A-4:2 "
    "G-5:6 E-5:2 C-5:4 E-5:4  D-5:6 B-4:2 G-4:4 B-4:4";
constexpr std::string_view ThemeA2 =
    "A-4:2 C-5:2 E-5:6 D-5:2 C-5:2 D-5:2  C-5:2 A-4:2 F-5:6 E-5:2 C-5:2 A-4:2 "
    "G-5:6 A-5:2 G-5:4 E-5:4  D-5:4 E-5:4 G-5:4 B-5:4";
constexpr std::string_view ThemeB =
    "A-5:6 G-5:2 E-5:4 A-5:4  C-6:6 B-5:2 A-5:4 F-5:4 "
    "G-5:4 E-5:4 C-6:8  B-5:6 A-5:2 G-5:4 D-5:4";

void Compose(Score& s) {
    // 0: the title animation alone. The pad swells in on Am; at row 32 hats and a riser enter
    // with the noise on screen.
    for (int v = 0; v < 3; ++v) {
        const int ch[3] = {ChPadLow, ChPadMid, ChEcho};
        s.Hit(Bar(0, 0), ch[v], Am.pad[v], Pad, 10);
        for (int r = 1; r <= 18; r += 2) s.Fx(Bar(0, 0) + r, ch[v], 'D', 0x10);
    }
    s.Hit(Bar(0, 0), ChBass, Am.bass, Bass, 20);
    for (int r = 2; r <= 20; r += 4) s.Fx(Bar(0, 0) + r, ChBass, 'D', 0x10);
    PadBar(s, Bar(0, 2), F, 54);
    s.Hit(Bar(0, 2), ChBass, F.bass, Bass, 44);
    PadBar(s, Bar(0, 3), G, 56);
    s.Hit(Bar(0, 3), ChBass, G.bass, Bass, 44);
    Hats(s, Bar(0, 2), 32, 26);
    RiserSweep(s, Bar(0, 2), Bar(1, 0), 40);

    // 1: "VUR" at row 0, "presents" at 16, "VUR Kelvas 5" at 32: a crash and a bass hit on
    // each; the kick enters at 32 and a snare roll closes the pattern.
    for (int b = 0; b < 3; ++b) CrashHit(s, Bar(1, b), 48);
    Progression(s, 1, Minor, 42, 3);
    BassBar(s, Bar(1, 0), Am, BassStyle::Held, 56);
    BassBar(s, Bar(1, 1), F, BassStyle::Held, 56);
    BassBar(s, Bar(1, 2), C, BassStyle::Octaves, 50);
    BassBar(s, Bar(1, 3), G, BassStyle::Octaves, 50);
    s.Hit(Bar(1, 2), ChKick, Note(4, 0), Kick, 62);
    for (int r = 36; r < 56; r += 4) s.Hit(Bar(1, 0) + r, ChKick, Note(4, 0), Kick, 60);
    Hats(s, Bar(1, 0), 56, 30);
    SnareRoll(s, Bar(1, 0) + 56, Bar(2, 0), Bar(1, 0) + 60);

    // 2: the credits begin. Full beat, the bass line and the arpeggio over Am-F-C-G.
    CrashHit(s, Bar(2, 0), 44);
    Progression(s, 2, Minor, 34, 3);
    for (int b = 0; b < 4; ++b) {
        BeatBar(s, Bar(2, b), Beat::Full, b == 3);
        BassBar(s, Bar(2, b), *Minor[b], BassStyle::Octaves, 50);
        ArpBar(s, Bar(2, b), *Minor[b], Arp, 30, 2);
    }

    // The pad's top voice makes room for the lead from here.
    s.Cut(Bar(3, 0), ChEcho);

    // 3: "Rontsen" / "hirmutyöt" with the lead's first phrase, "(ja hirmuyöt)" with its answer.
    CrashHit(s, Bar(3, 0), 40);
    Progression(s, 3, Minor, 30, 2);
    for (int b = 0; b < 4; ++b) {
        BeatBar(s, Bar(3, b), Beat::Full, b == 3);
        BassBar(s, Bar(3, b), *Minor[b], BassStyle::Octaves, 48);
        ArpBar(s, Bar(3, b), *Minor[b], Arp, 20, 4);
    }
    LeadLine(s, Bar(3, 0), "E-5:6 D-5:2 C-5:4 B-4:4  C-5:4 A-4:4 E-4:6 ---:2", Lead, 40, false);
    LeadLine(s, Bar(3, 2), "E-5:6 G-5:2 E-5:4 D-5:4  D-5:6 B-4:2 G-4:6 ---:2", Lead, 40, false);

    // 4: the backdrop fades in over its first 13 rows, and the texture waits for position 5, so
    // the breakdown is short: Am under the fade, then half a bar of G that builds into the
    // theme, and a pattern break after it.
    CrashHit(s, Bar(4, 0), 34);
    PadBar(s, Bar(4, 0), Am, 40);
    ArpBar(s, Bar(4, 0), Am, SoftArp, 34, 2);
    BassBar(s, Bar(4, 0), Am, BassStyle::Held, 34);
    RiserSweep(s, Bar(4, 0) + 8, Bar(4, 0) + BreakdownRows, 44);
    BuildUp(s, Bar(4, 1), Bar(4, 0) + BreakdownRows, G);
    s.Fx(Bar(4, 0) + BreakdownRows - 1, ChKick, 'C', 0x00);

    // 5 to 7: the rotozoom. The theme: A, A', then B with the climax.
    s.Cut(Bar(5, 0), ChEcho);
    const std::string_view themes[3] = {ThemeA, ThemeA2, ThemeB};
    for (int pos = 5; pos <= 7; ++pos) {
        CrashHit(s, Bar(pos, 0), 46);
        Progression(s, pos, Minor, 28, 2);
        for (int b = 0; b < 4; ++b) {
            BeatBar(s, Bar(pos, b), Beat::Full, b == 3);
            BassBar(s, Bar(pos, b), *Minor[b], BassStyle::Octaves, 50);
            ArpBar(s, Bar(pos, b), *Minor[b], Arp, pos == 7 ? 18 : 14, 2);
        }
        LeadLine(s, Bar(pos, 0), themes[pos - 5], Lead, pos == 7 ? 46 : 42, false);
    }
    CrashHit(s, Bar(7, 2), 40);
    SnareRoll(s, Bar(7, 3) + 12, Bar(8, 0), Bar(7, 3) + 14);

    // 8 and 9: the palette wave. Calm: half-time beat, C-G-Am-F, a soft lead with its echo.
    for (int pos = 8; pos <= 9; ++pos) {
        CrashHit(s, Bar(pos, 0), 30);
        Progression(s, pos, Major, 36, 2);
        for (int b = 0; b < 4; ++b) {
            BeatBar(s, Bar(pos, b), Beat::HalfTime, pos == 9 && b == 3);
            BassBar(s, Bar(pos, b), *Major[b], BassStyle::HalfTime, 46);
            ArpBar(s, Bar(pos, b), *Major[b], SoftArp, 22, 4);
        }
    }
    LeadLine(s, Bar(8, 0), "E-5:8 G-5:4 E-5:4  D-5:12 B-4:4  C-5:8 E-5:4 A-5:4  G-5:8 F-5:4 E-5:4",
             SoftLead, 44, true);
    LeadLine(s, Bar(9, 0),
             "E-5:4 G-5:4 C-6:8  B-5:8 D-5:8  C-5:4 E-5:4 A-5:8  A-5:8 G-5:4 F-5:2 E-5:2", SoftLead,
             44, true);

    // 10: the closing texts. Fragments of the theme thin out; a last hit at row 58 goes with the
    // fade to black, and then the music stops.
    CrashHit(s, Bar(10, 0), 40);
    PadBar(s, Bar(10, 0), Am, 36, 2);
    PadBar(s, Bar(10, 1), F, 36, 2);
    PadBar(s, Bar(10, 2), C, 34, 2);
    PadBar(s, Bar(10, 3), G, 34, 2);
    ArpBar(s, Bar(10, 0), Am, SoftArp, 22, 4);
    ArpBar(s, Bar(10, 1), F, SoftArp, 18, 4);
    s.Cut(Bar(10, 2), ChArp);
    BeatBar(s, Bar(10, 0), Beat::Full);
    BeatBar(s, Bar(10, 1), Beat::Full);
    BeatBar(s, Bar(10, 2), Beat::HalfTime);
    for (int b = 0; b < 3; ++b) BassBar(s, Bar(10, b), *Minor[b], BassStyle::HalfTime, 48);
    BassBar(s, Bar(10, 3), G, BassStyle::Held, 44);
    LeadLine(s, Bar(10, 0), "A-4:2 C-5:2 E-5:6 D-5:2 C-5:2 D-5:2  C-5:2 A-4:2 F-5:8 ---:4", Lead,
             40, true);
    LeadLine(s, Bar(10, 2), "G-5:6 E-5:2 C-5:8  D-5:4 B-4:4 ---:2", SoftLead, 44, true);
    Hats(s, Bar(10, 3), 2, 22);
    SnareRoll(s, Bar(10, 3) + 2, Bar(10, 3) + 10, Bar(10, 3) + 6);
    const int hit = Bar(10, 0) + 58;
    s.Hit(hit, ChKick, Note(4, 0), Kick, 64);
    CrashHit(s, hit, 56);
    s.Hit(hit, ChBass, Am.bass, Bass, 56);
    s.Hit(hit, ChLead, Note(4, 9), Lead, 40);
    s.Hit(hit, ChPadLow, Am.pad[0], Pad, 44);
    s.Hit(hit, ChPadMid, Am.pad[2], Pad, 44);
    s.Hit(hit, ChArp, Note(5, 0), Pad, 30);
    for (int r = hit + 1; r < Bar(11, 0); ++r)
        for (int ch : {ChBass, ChLead, ChPadLow, ChPadMid, ChArp}) s.Fx(r, ch, 'D', 0x02);

    // 11: the end. One held chord, which the demo stops at its first row.
    for (int v = 0; v < 3; ++v) {
        const int ch[3] = {ChPadLow, ChPadMid, ChEcho};
        s.Hit(Bar(11, 0), ch[v], Am.pad[v], Pad, 30);
    }
    s.Hit(Bar(11, 0), ChBass, Am.bass, Bass, 30);
}

}  // namespace

s3m::Module Song() {
    s3m::Module m;
    m.title = "gaggu";
    m.channels = ChannelCount;
    for (int c = 0; c < ChannelCount; ++c) m.channelPan[c] = Pans[c];
    m.initialSpeed = 6;
    m.initialTempo = 125;
    m.globalVolume = 64;
    m.masterVolume = 0x30;
    m.instruments = instrument::MakeInstruments();
    Score score(SongEndPosition + 1);
    Compose(score);
    m.patterns = std::move(score.patterns());
    for (int p = 0; p <= SongEndPosition; ++p) m.orders.push_back(static_cast<uint8_t>(p));
    return m;
}

}  // namespace k5data
