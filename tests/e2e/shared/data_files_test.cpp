// Each of the six data files missing, empty, cut short, full of noise, a directory or unreadable,
// on the virtual clock. A stream or a picture that ends early reads on as 1Ah and the demo plays
// through (a garbled picture is right); a file that cannot be opened ends the run with the DOS
// error as exit code; the module's failures are the sound kit's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/expected_outcome.h"
#include "support/run_child.h"

namespace {

// Damages one data file at a time in a private copy of the data directory, runs the program on
// that copy and compares how it ends with the outcome in a table. Each row of Cases names a file,
// a kind of damage and the expected outcome. The test copies the directory, lets ApplyDamage alter
// the one file, and hands the child's result to ExpectOutcome. The built data itself is only read,
// so the rows do not affect each other.
enum class Damage {
    Missing,
    Empty,
    OneByte,
    HeaderOnly,  // the palette section, the frame header, the PCX or S3M header
    OneThird,
    TwoThirds,
    AllButLast,
    Random,  // noise of a fixed seed, the file's own length
    Directory,
    Unreadable,  // mode 000, read by someone who is not root
};

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores. The file is a bare file name: it is joined to the temporary
// directory and also appears in the expected message.
struct DataCase {
    const char* name;
    const char* file;
    Damage damage;
    Outcome expected;
};

// How much of a file HeaderOnly keeps. The last return serves tarpo.zr7 and mirvel.zr7, but any
// name not listed also ends there, so a new data file with another header size needs a line of its
// own.
size_t HeaderBytes(const std::string& file) {
    if (file == "epilli.zr7") return 768;
    if (file == "sulvake.zr7" || file == "kroop.zr7") return 4;
    if (file == "gaggu.zr7") return 96;
    return 128;
}

// A file that does not open gives an empty vector and no error. Binary mode keeps the bytes as
// they are on disk.
std::vector<char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters here: without it, a shortened file could keep the tail of its old contents
// and would not be damaged as intended.
void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first three kinds change the directory entry or its mode and return at once; going on to
// WriteBytes would create a missing file again. The other kinds edit the bytes in memory and
// break, to share the single write at the end. The file must exist and not be empty, since
// AllButLast computes n - 1 on an unsigned size.
void ApplyDamage(const std::filesystem::path& path, Damage damage) {
    std::vector<char> bytes = ReadBytes(path);
    const size_t n = bytes.size();
    switch (damage) {
        case Damage::Missing:
            std::filesystem::remove(path);
            return;
        case Damage::Directory:
            // The file has to go first, because a directory cannot be created under a name that a
            // file still holds.
            std::filesystem::remove(path);
            std::filesystem::create_directory(path);
            return;
        case Damage::Unreadable:
            chmod(path.c_str(), 0);
            return;
        case Damage::Empty:
            bytes.clear();
            break;
        case Damage::OneByte:
            bytes.resize(1);
            break;
        case Damage::HeaderOnly:
            // resize would pad with zeros if the file were shorter than its header, so this is a
            // cut only for files longer than HeaderBytes says.
            bytes.resize(HeaderBytes(path.filename().string()));
            break;
        case Damage::OneThird:
            bytes.resize(n / 3);
            break;
        case Damage::TwoThirds:
            // Multiplying before dividing loses less to rounding: 101 bytes give 202 / 3 = 67,
            // where 2 * (101 / 3) would give 66.
            bytes.resize(2 * n / 3);
            break;
        case Damage::AllButLast:
            bytes.resize(n - 1);
            break;
        case Damage::Random: {
            // The seed depends only on the length, and the standard fixes the output of mt19937,
            // so a failing run can be repeated with the same noise.
            std::mt19937 noise(0x4B35u + static_cast<unsigned>(n));
            for (char& b : bytes) b = static_cast<char>(noise() & 0xFF);
            break;
        }
    }
    WriteBytes(path, bytes);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DataCase. Without it, a failure would show the row as raw bytes.
void PrintTo(const DataCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedDataFile : public testing::TestWithParam<DataCase> {};

TEST_P(DamagedDataFile, EndsAsTheRowSays) {
    const DataCase& c = GetParam();
    std::string dir = MakeTempDir("k5-damaged");
    ASSERT_FALSE(dir.empty());
    // All the files are copied, so the other five are whole and the outcome comes from the damaged
    // one alone. copy_file does not take directories, so the data directory must hold plain files
    // only.
    for (const auto& entry : std::filesystem::directory_iterator(BuildPath("data"))) {
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path(dir) / entry.path().filename());
    }
    ApplyDamage(std::filesystem::path(dir) / c.file, c.damage);

    ChildRun run;
    run.args = {BuildPath("kelvas5"), "--offline", "--data", dir};
    // Root reads a file of mode 000 all the same, so that row runs as nobody.
    if (c.damage == Damage::Unreadable && geteuid() == 0) {
        // Nobody must be able to enter the directory; otherwise the run would fail there and not
        // at the file whose mode is being tested.
        chmod(dir.c_str(), 0755);
        run.asNobody = true;
    }
    // A copy, because the parameter is const and the message is completed here.
    Outcome expected = c.expected;
    // Only these rows get their line from the file name, for example "kelvas5: cannot open
    // kroop.zr7: ", without the system's reason after it. The KitError rows carry their own texts
    // in the table.
    if (expected.kind == Outcome::Kind::RuntimeError) {
        expected.line = std::string("kelvas5: cannot open ") + c.file + ": ";
    }
    ExpectOutcome(RunChild(run), expected);
    // A file of mode 000 does not hinder this, since deleting depends on the permissions of the
    // directory and not of the file.
    std::filesystem::remove_all(dir);
}

// Shorthand for the rows where opening fails. The code is the DOS error: 2 for a file not found, 5
// for access denied, which the table expects for a directory as well as for an unreadable file.
Outcome Opens(int code) {
    return Outcome::RuntimeError(code);
}

// clang-format off
const DataCase Cases[] = {
    {"epilli_missing",         "epilli.zr7",  Damage::Missing,    Opens(2)},
    {"epilli_empty",           "epilli.zr7",  Damage::Empty,      Outcome::NormalEnd()},
    {"epilli_one_byte",        "epilli.zr7",  Damage::OneByte,    Outcome::NormalEnd()},
    {"epilli_palette_only",    "epilli.zr7",  Damage::HeaderOnly, Outcome::NormalEnd()},
    {"epilli_one_third",       "epilli.zr7",  Damage::OneThird,   Outcome::NormalEnd()},
    {"epilli_two_thirds",      "epilli.zr7",  Damage::TwoThirds,  Outcome::NormalEnd()},
    {"epilli_all_but_last",    "epilli.zr7",  Damage::AllButLast, Outcome::NormalEnd()},
    {"epilli_random",          "epilli.zr7",  Damage::Random,     Outcome::NormalEnd()},
    {"epilli_directory",       "epilli.zr7",  Damage::Directory,  Opens(5)},
    {"epilli_unreadable",      "epilli.zr7",  Damage::Unreadable, Opens(5)},

    {"sulvake_missing",        "sulvake.zr7", Damage::Missing,    Opens(2)},
    {"sulvake_empty",          "sulvake.zr7", Damage::Empty,      Outcome::NormalEnd()},
    {"sulvake_one_byte",       "sulvake.zr7", Damage::OneByte,    Outcome::NormalEnd()},
    {"sulvake_frame_header",   "sulvake.zr7", Damage::HeaderOnly, Outcome::NormalEnd()},
    {"sulvake_one_third",      "sulvake.zr7", Damage::OneThird,   Outcome::NormalEnd()},
    {"sulvake_two_thirds",     "sulvake.zr7", Damage::TwoThirds,  Outcome::NormalEnd()},
    {"sulvake_all_but_last",   "sulvake.zr7", Damage::AllButLast, Outcome::NormalEnd()},
    {"sulvake_random",         "sulvake.zr7", Damage::Random,     Outcome::NormalEnd()},
    {"sulvake_directory",      "sulvake.zr7", Damage::Directory,  Opens(5)},
    {"sulvake_unreadable",     "sulvake.zr7", Damage::Unreadable, Opens(5)},

    {"kroop_missing",          "kroop.zr7",   Damage::Missing,    Opens(2)},
    {"kroop_empty",            "kroop.zr7",   Damage::Empty,      Outcome::NormalEnd()},
    {"kroop_one_byte",         "kroop.zr7",   Damage::OneByte,    Outcome::NormalEnd()},
    {"kroop_frame_header",     "kroop.zr7",   Damage::HeaderOnly, Outcome::NormalEnd()},
    {"kroop_one_third",        "kroop.zr7",   Damage::OneThird,   Outcome::NormalEnd()},
    {"kroop_two_thirds",       "kroop.zr7",   Damage::TwoThirds,  Outcome::NormalEnd()},
    {"kroop_all_but_last",     "kroop.zr7",   Damage::AllButLast, Outcome::NormalEnd()},
    {"kroop_random",           "kroop.zr7",   Damage::Random,     Outcome::NormalEnd()},
    {"kroop_directory",        "kroop.zr7",   Damage::Directory,  Opens(5)},
    {"kroop_unreadable",       "kroop.zr7",   Damage::Unreadable, Opens(5)},

    {"tarpo_missing",          "tarpo.zr7",   Damage::Missing,    Opens(2)},
    {"tarpo_empty",            "tarpo.zr7",   Damage::Empty,      Outcome::NormalEnd()},
    {"tarpo_one_byte",         "tarpo.zr7",   Damage::OneByte,    Outcome::NormalEnd()},
    {"tarpo_pcx_header",       "tarpo.zr7",   Damage::HeaderOnly, Outcome::NormalEnd()},
    {"tarpo_one_third",        "tarpo.zr7",   Damage::OneThird,   Outcome::NormalEnd()},
    {"tarpo_two_thirds",       "tarpo.zr7",   Damage::TwoThirds,  Outcome::NormalEnd()},
    {"tarpo_all_but_last",     "tarpo.zr7",   Damage::AllButLast, Outcome::NormalEnd()},
    {"tarpo_random",           "tarpo.zr7",   Damage::Random,     Outcome::NormalEnd()},
    {"tarpo_directory",        "tarpo.zr7",   Damage::Directory,  Opens(5)},
    {"tarpo_unreadable",       "tarpo.zr7",   Damage::Unreadable, Opens(5)},

    {"mirvel_missing",         "mirvel.zr7",  Damage::Missing,    Opens(2)},
    {"mirvel_empty",           "mirvel.zr7",  Damage::Empty,      Outcome::NormalEnd()},
    {"mirvel_one_byte",        "mirvel.zr7",  Damage::OneByte,    Outcome::NormalEnd()},
    {"mirvel_pcx_header",      "mirvel.zr7",  Damage::HeaderOnly, Outcome::NormalEnd()},
    {"mirvel_one_third",       "mirvel.zr7",  Damage::OneThird,   Outcome::NormalEnd()},
    {"mirvel_two_thirds",      "mirvel.zr7",  Damage::TwoThirds,  Outcome::NormalEnd()},
    {"mirvel_all_but_last",    "mirvel.zr7",  Damage::AllButLast, Outcome::NormalEnd()},
    {"mirvel_random",          "mirvel.zr7",  Damage::Random,     Outcome::NormalEnd()},
    {"mirvel_directory",       "mirvel.zr7",  Damage::Directory,  Opens(5)},
    {"mirvel_unreadable",      "mirvel.zr7",  Damage::Unreadable, Opens(5)},

    // libxmp takes a module whose sample data is cut off; one cut inside the header is invalid.
    {"gaggu_missing",          "gaggu.zr7",   Damage::Missing,    Outcome::KitError("File does not exist", "kelvas5: cannot open gaggu.zr7: No such file or directory")},
    {"gaggu_empty",            "gaggu.zr7",   Damage::Empty,      Outcome::KitError("Invalid module file")},
    {"gaggu_one_byte",         "gaggu.zr7",   Damage::OneByte,    Outcome::KitError("Invalid module file")},
    {"gaggu_s3m_header",       "gaggu.zr7",   Damage::HeaderOnly, Outcome::KitError("Invalid module file")},
    {"gaggu_one_third",        "gaggu.zr7",   Damage::OneThird,   Outcome::NormalEnd()},
    {"gaggu_two_thirds",       "gaggu.zr7",   Damage::TwoThirds,  Outcome::NormalEnd()},
    {"gaggu_all_but_last",     "gaggu.zr7",   Damage::AllButLast, Outcome::NormalEnd()},
    {"gaggu_random",           "gaggu.zr7",   Damage::Random,     Outcome::KitError("Invalid module file")},
    {"gaggu_directory",        "gaggu.zr7",   Damage::Directory,  Outcome::KitError("Unable to read file", "kelvas5: cannot read gaggu.zr7: Is a directory")},
    {"gaggu_unreadable",       "gaggu.zr7",   Damage::Unreadable, Outcome::KitError("Unable to read file", "kelvas5: cannot read gaggu.zr7: Permission denied")},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, DamagedDataFile, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<DataCase>& info) {
                             // Names the tests after their rows, so that one can be run alone with
                             // a filter such as *kroop_empty, and not by an index that shifts when
                             // rows are added.
                             return std::string(info.param.name);
                         });

}  // namespace
