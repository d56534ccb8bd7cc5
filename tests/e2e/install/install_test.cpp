// The program as installed: `cmake --install` into a DESTDIR tree (under /usr), run from
// directories of its own; the desktop's files as their validators read them; the manual pages
// against --help; and the Debian package as lintian and dpkg-deb read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_child.h"
#include "support/x_display.h"

namespace {

constexpr const char* NormalLine = "Tee minulle lapsi! Tee! Ole kiltti!\n";
constexpr const char* EscapeLine = "Spiraali haisee. Salamointia. Herra is\xc3\xa4 taivaassa.\n";

ChildResult Tool(const std::vector<std::string>& args, const std::string& dir = "",
                   std::vector<std::string> env = {}) {
    ChildRun run;
    run.args = args;
    run.workDir = dir;
    run.env = std::move(env);
    run.timeoutSeconds = 120;
    return RunChild(run);
}

std::string ToolPath(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        if (std::filesystem::exists(std::string(dir) + name)) return std::string(dir) + name;
    }
    return name;
}

// One install for the suite: DESTDIR=<temp> cmake --install <build> --prefix /usr.
class Installed : public testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = MakeTempDir("k5-install");
        install_ = Tool({K5_CMAKE_COMMAND, "--install", K5_BINARY_DIR, "--prefix", "/usr"}, "",
                        {"DESTDIR=" + root_});
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(root_); }
    void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.out << install_.err; }
    static std::string Path(const std::string& relative) { return root_ + "/usr/" + relative; }

    static std::string root_;
    static ChildResult install_;
};
std::string Installed::root_;
ChildResult Installed::install_;

struct InstalledRun {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> here;  // files made empty in the directory it runs from
    int exitCode;
    const char* out;
    const char* err;  // a part of stderr, or "" for nothing at all
};

class InstalledRuns : public Installed, public testing::WithParamInterface<InstalledRun> {};

TEST_P(InstalledRuns, FromADirectoryOfItsOwn) {
    const InstalledRun& c = GetParam();
    std::string dir = MakeTempDir("k5-installed-run");
    for (const std::string& file : c.here) std::ofstream(dir + "/" + file).close();
    std::vector<std::string> args = {Path("bin/kelvas5")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult result = Tool(args, dir);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (*c.err == '\0') {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    if (c.args.size() > 1 && c.args[0] == "--video") {
        // The module was found beside the data: 2 s of picture and sound.
        ChildResult probe = Tool({ToolPath("ffprobe"), "-v", "error", "-show_entries",
                                    "format=duration", "-of", "csv=p=0", dir + "/x.mkv"});
        double seconds = std::atof(probe.out.c_str());
        EXPECT_GT(seconds, 1.9) << probe.out << probe.err;
        EXPECT_LT(seconds, 2.2) << probe.out;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InstalledRuns,
    testing::Values(
        // An empty directory: the installed data set.
        InstalledRun{"Offline", {"--offline"}, {}, 0, NormalLine, ""},
        InstalledRun{"Video",
                     {"--video", "x.mkv", "--escape-at", "2"},
                     {},
                     0,
                     EscapeLine,
                     "kelvas5: wrote "},
        // Any of the demo's files here, whatever its case: this directory, as on DOS (an empty
        // title stream and no module: the module is missing).
        InstalledRun{"HereFirst", {"--offline"}, {"EPILLI.ZR7"}, 1, "", "cannot open gaggu.zr7"},
        // Files that are not the demo's do not count.
        InstalledRun{"OtherFilesHere", {"--offline"}, {"readme.txt"}, 0, NormalLine, ""}),
    [](const testing::TestParamInfo<InstalledRun>& info) { return std::string(info.param.name); });

// A prefix moved after the install finds its data and module the same way.
TEST_F(Installed, MovedTreeFindsItsData) {
    std::string moved = MakeTempDir("k5-moved") + "/elsewhere";
    std::filesystem::copy(root_ + "/usr", moved, std::filesystem::copy_options::recursive);
    std::string dir = MakeTempDir("k5-installed-run");
    ChildResult result = Tool({moved + "/bin/kelvas5", "--offline"}, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, NormalLine);
    std::filesystem::remove_all(std::filesystem::path(moved).parent_path());
    std::filesystem::remove_all(dir);
}

TEST_F(Installed, DesktopEntryMetainfoAndIconsValidate) {
    if (!HaveTool("desktop-file-validate") || !HaveTool("appstreamcli")) {
        GTEST_SKIP() << "desktop-file-utils or appstream is not installed (scripts/install-deps)";
    }
    ChildResult desktop = Tool({ToolPath("desktop-file-validate"),
                                  Path("share/applications/org.kelvas5.Kelvas5.desktop")});
    EXPECT_EQ(desktop.exitCode, 0) << desktop.out << desktop.err;
    EXPECT_EQ(desktop.out + desktop.err, "");
    ChildResult meta = Tool({ToolPath("appstreamcli"), "validate", "--no-net", "--explain",
                               Path("share/metainfo/org.kelvas5.Kelvas5.metainfo.xml")});
    EXPECT_EQ(meta.exitCode, 0) << meta.out << meta.err;
    // The entry's icon in every size the theme is given.
    for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
        EXPECT_TRUE(
            std::filesystem::exists(Path("share/icons/hicolor/") + size + "/apps/kelvas5.png"))
            << size;
    }
    EXPECT_TRUE(std::filesystem::exists(Path("share/icons/hicolor/scalable/apps/kelvas5.svg")));
}

// The options a program's --help lists: those that begin a line ("  -h,--help", "  --data").
std::set<std::string> HelpOptions(const std::string& help) {
    std::set<std::string> options;
    std::istringstream lines(help);
    static const std::regex option(R"(^\s+(?:-\w,)?(--[a-z0-9][a-z0-9-]*))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, option)) options.insert(m[1]);
    }
    return options;
}

// The options a manual page's OPTIONS section lists: every --name on the line after a .TP.
std::set<std::string> ManOptions(const std::string& page) {
    std::set<std::string> options;
    std::istringstream lines(page);
    static const std::regex option(R"(\\-\\-([a-z0-9]+(?:\\-[a-z0-9]+)*))");
    bool in_options = false;
    bool after_tp = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
        if (in_options && after_tp) {
            for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
                options.insert("--" +
                               std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
            }
        }
        after_tp = line == ".TP";
    }
    return options;
}

struct ManPage {
    const char* program;
    const char* page;
    std::vector<std::string> commands;  // the subcommands whose --help is read too
};

class ManPages : public testing::TestWithParam<ManPage> {};

TEST_P(ManPages, ListTheOptionsHelpLists) {
    const ManPage& c = GetParam();
    std::set<std::string> help;
    for (const std::string& command : c.commands) {
        std::vector<std::string> args = {BuildPath(c.program)};
        if (!command.empty()) args.push_back(command);
        args.push_back("--help");
        ChildResult result = Tool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::set<std::string> options = HelpOptions(result.out);
        help.insert(options.begin(), options.end());
    }
    std::ifstream in(std::string(K5_SOURCE_DIR) + "/packaging/" + c.page);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> man = ManOptions(page);
    ASSERT_FALSE(help.empty());
    for (const std::string& option : help)
        EXPECT_TRUE(man.count(option)) << option << " not in " << c.page;
    for (const std::string& option : man)
        EXPECT_TRUE(help.count(option)) << option << " not in --help";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ManPages,
    testing::Values(
        ManPage{"kelvas5", "kelvas5.6", {""}},
        ManPage{"zr7", "zr7.1", {"", "info", "decode", "encode", "pcx-decode", "pcx-encode"}}),
    [](const testing::TestParamInfo<ManPage>& info) { return std::string(info.param.program); });

// make deb's package: dependencies from the linked libraries, the recommendations, stripped
// binaries that play from the unpacked tree, and no lintian error.
TEST(DebPackage, BuildsAndPassesLintian) {
    if (!HaveTool("lintian") || !HaveTool("dpkg-shlibdeps")) {
        GTEST_SKIP() << "lintian or dpkg-dev is not installed (scripts/install-deps)";
    }
    std::string out = MakeTempDir("k5-deb");
    ChildResult pack = Tool({K5_CPACK_COMMAND, "-G", "DEB", "-B", out}, K5_BINARY_DIR);
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty()) << pack.out;

    ChildResult fields =
        Tool({ToolPath("dpkg-deb"), "-f", deb, "Package", "Depends", "Recommends"});
    for (const char* library : {"libsdl2-2.0-0", "libxmp4", "libpulse0", "libavcodec", "libc6"}) {
        EXPECT_NE(fields.out.find(library), std::string::npos) << fields.out;
    }
    EXPECT_NE(fields.out.find("Recommends: libdecor-0-plugin-1-cairo, pulseaudio | pipewire-pulse"),
              std::string::npos)
        << fields.out;

    std::string tree = out + "/tree";
    ASSERT_EQ(Tool({ToolPath("dpkg-deb"), "-x", deb, tree}).exitCode, 0);
    for (const char* binary : {"bin/kelvas5", "bin/zr7", "lib/kelvas5/kelvas5-video.so"}) {
        ChildResult sections = Tool({ToolPath("readelf"), "-S", tree + "/usr/" + binary});
        EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << binary << " not stripped";
    }
    std::string dir = MakeTempDir("k5-deb-run");
    ChildResult run = Tool({tree + "/usr/bin/kelvas5", "--offline"}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, NormalLine);

    ChildResult lint = Tool({ToolPath("lintian"), "--fail-on", "error", deb});
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    EXPECT_EQ(("\n" + lint.out).find("\nE: "), std::string::npos) << lint.out;
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(dir);
}

}  // namespace
