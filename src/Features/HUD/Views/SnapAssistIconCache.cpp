// Snap assist's icon cache over the desktop's application icons.
#include "Features/HUD/Views/SnapAssistIconCache.hpp"

#include <QImage>

#include "Platform/Platform.hpp"
#include "Platform/Workspace.hpp"

namespace quenvale::hud_views {

SnapAssistIconCache::SnapAssistIconCache(platform::Workspace* workspace) : workspace_(workspace) {}

std::shared_ptr<SnapAssistIconCache> SnapAssistIconCache::shared() {
    return platform::sharedService<SnapAssistIconCache>(
        [] { return std::make_shared<SnapAssistIconCache>(platform::current().workspace); });
}

QPixmap SnapAssistIconCache::pixmap(const platform::ApplicationIcon& icon) {
    if (icon.file) return QPixmap(QString::fromStdString(*icon.file));
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.argb.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height))
        return {};
    QImage image(icon.width, icon.height, QImage::Format_ARGB32);
    for (int y = 0; y < icon.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < icon.width; ++x) line[x] = icon.argb[static_cast<size_t>(y * icon.width + x)];
    }
    return QPixmap::fromImage(std::move(image));
}

std::optional<QPixmap> SnapAssistIconCache::icon(const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier || bundleIdentifier->empty()) return std::nullopt;
    if (auto it = cache_.find(*bundleIdentifier); it != cache_.end()) return it->second;
    if (!workspace_) return std::nullopt;
    for (const auto& app : workspace_->runningApplications()) {
        if (app.bundleIdentifier != bundleIdentifier) continue;
        // The first application with the identifier answers, icon or not.
        const auto icon = workspace_->applicationIcon(app.processIdentifier, requestedPixels);
        const QPixmap image = icon ? pixmap(*icon) : QPixmap();
        if (image.isNull()) return std::nullopt;
        cache_.emplace(*bundleIdentifier, image);
        return image;
    }
    return std::nullopt;
}

}  // namespace quenvale::hud_views
