/*
 * Finds the data directory by looking for the demo's files, first in the current directory and
 * then at a fixed place relative to the executable. Failures are not reported as errors: an
 * unreadable link or directory, or one without the files, ends as an empty string, which also
 * stands for the current directory.
 */
#include "hosts/shared/installed_paths.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// The files the scenes open: the title's stream and module, the credits' and rotozoom's
// backdrop, the two textures and the palette wave's picture.
constexpr std::string_view DemoFiles[] = {"epilli.zr7", "gaggu.zr7",  "sulvake.zr7",
                                          "tarpo.zr7",  "mirvel.zr7", "kroop.zr7"};

bool IsDemoFile(std::string_view name) {
    return std::any_of(std::begin(DemoFiles), std::end(DemoFiles), [name](std::string_view file) {
        return name.size() == file.size() &&
               std::equal(name.begin(), name.end(), file.begin(), [](char a, char b) {
                   // Only the directory's name is lowered, so the entries of DemoFiles must stay
                   // lower case. The cast keeps bytes above 127 valid for tolower.
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    });
}

}  // namespace

std::string ProgramDirectory() {
    std::error_code failure;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return failure ? std::string() : self.parent_path().string();
}

bool HoldsDemoFiles(const std::string& dir) {
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(listing)) {
        // One matching name is enough, so a partial set counts as found.
        if (IsDemoFile(entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

std::string InstalledDataDirectory(const std::string& program_dir) {
    if (program_dir.empty()) return "";
    // Resolved as text, without following links: /usr/bin gives /usr/share/kelvas5.
    std::string dir = (std::filesystem::path(program_dir) / ".." / "share" / "kelvas5")
                          .lexically_normal()
                          .string();
    return HoldsDemoFiles(dir) ? dir : "";
}

std::string DefaultDataDirectory() {
    if (HoldsDemoFiles(".")) return "";
    return InstalledDataDirectory(ProgramDirectory());
}
