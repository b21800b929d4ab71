// Icon theme lookup on the file system.
#include "Platform/IconTheme.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"

namespace quenvale::platform {

namespace fs = std::filesystem;

namespace {

// "48x48" is 48; anything else (scalable, symbolic, odd names) is none.
std::optional<int> squareSize(const std::string& name) {
    const auto x = name.find('x');
    // Both sides of the first x must be the same text, so "48x32" and "48x48@2" are refused.
    if (x == std::string::npos || x == 0 || name.substr(0, x) != name.substr(x + 1)) return std::nullopt;
    for (size_t i = 0; i < x; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    }
    // atoi stops at the x, so "48x48" gives 48.
    return std::atoi(name.c_str());
}

bool isFile(const fs::path& path) {
    std::error_code error;
    // The overload with an error code answers false for a missing or unreadable path instead of
    // throwing.
    return fs::is_regular_file(path, error);
}

}  // namespace

IconTheme::IconTheme(std::vector<std::string> dataDirectories) : directories_(std::move(dataDirectories)) {}

std::vector<std::string> IconTheme::dataDirectories(const Environment& environment) {
    std::vector<std::string> out;
    for (const auto& home : paths::applicationSupportDirectories(environment)) out.push_back(home);
    std::string dirs = environment.get("XDG_DATA_DIRS").value_or("");
    // An empty variable counts as unset.
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon, find returns npos and min turns it into the length, so the last
        // part is taken and the next start ends the loop. "/a::b:/c" gives /a and /c: empty and
        // relative parts are dropped.
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start && dirs[start] == '/') out.push_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> IconTheme::find(const std::vector<std::string>& names, int preferredSize) const {
    for (const auto& name : names) {
        // The name becomes part of a path, and a slash could lead the lookup out of the icon
        // folders.
        if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') continue;
        std::optional<std::pair<int, fs::path>> best;
        const auto better = [&](int size) {
            if (!best) return true;
            const int was = std::abs(best->first - preferredSize), now = std::abs(size - preferredSize);
            // For a preferred size of 48, 32 and 64 are equally far and 64 wins. An equal size
            // does not replace the earlier find, so the preferred data folder keeps it.
            return now < was || (now == was && size > best->first);
        };
        for (const auto& base : directories_) {
            std::error_code error;
            const fs::path hicolor = fs::path(base) / "icons" / "hicolor";
            // A data folder without this theme sets the error, which skips the loop and moves on
            // to the next folder.
            for (fs::directory_iterator it(hicolor, error), end; !error && it != end; it.increment(error)) {
                const auto size = squareSize(it->path().filename().string());
                if (!size) continue;
                const fs::path file = it->path() / "apps" / (name + ".png");
                // The size is compared first, so the disk is asked only about images that would
                // win.
                if (better(*size) && isFile(file)) best = {*size, file};
            }
        }
        // Decided after all data folders were scanned, so a nearer size in a later folder beats a
        // poorer one in an earlier folder. The order of names still outranks size: the next name
        // is tried only when this one has no image at all.
        if (best) return best->second.string();
        for (const auto& base : directories_) {
            // Pixmaps carry no size, so the first hit wins: folder order first, then .png before
            // .xpm.
            for (const char* extension : {".png", ".xpm"}) {
                const fs::path file = fs::path(base) / "pixmaps" / (name + extension);
                if (isFile(file)) return file.string();
            }
        }
    }
    return std::nullopt;
}

}  // namespace quenvale::platform
