// Application icons for snap assist's tiles, by bundle identifier: looked up once from the first
// running application with that identifier and kept until exit; a miss is looked up again next time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QPixmap>

namespace quenvale::platform {
class Workspace;
struct ApplicationIcon;
}  // namespace quenvale::platform

namespace quenvale::hud_views {

class SnapAssistIconCache {
  public:
    // The size asked of the desktop: the largest tile icon, with room for sharper screens.
    static constexpr int requestedPixels = 64;

    explicit SnapAssistIconCache(platform::Workspace* workspace);
    // The current platform's cache, over its workspace.
    static std::shared_ptr<SnapAssistIconCache> shared();

    std::optional<QPixmap> icon(const std::optional<std::string>& bundleIdentifier);

    // The desktop's icon as an image; null when it holds nothing that can be drawn.
    static QPixmap pixmap(const platform::ApplicationIcon& icon);

  private:
    platform::Workspace* workspace_;
    std::map<std::string, QPixmap> cache_;
};

}  // namespace quenvale::hud_views
