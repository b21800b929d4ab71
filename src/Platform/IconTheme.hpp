// Application images of the desktop's icon theme, found by name as freedesktop.org lays them out:
// <base>/icons/hicolor/<N>x<N>/apps/<name>.png in each data folder, then <base>/pixmaps/<name>.png
// or .xpm. Scalable (SVG) images are left out: the toolkit here cannot draw them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quenvale::platform {

class Environment;

class IconTheme {
  public:
    // Data folders in order of preference (each holding "icons" and "pixmaps").
    explicit IconTheme(std::vector<std::string> dataDirectories);
    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
    static std::vector<std::string> dataDirectories(const Environment& environment);

    // The file for the first name that has one: the sized image nearest `preferredSize` pixels
    // (the larger on a tie), else an unsized pixmap.
    std::optional<std::string> find(const std::vector<std::string>& names, int preferredSize) const;

  private:
    std::vector<std::string> directories_;
};

}  // namespace quenvale::platform
