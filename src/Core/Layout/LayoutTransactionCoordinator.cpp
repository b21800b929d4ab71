// The transaction planner's vocabulary: errors, move commands and the planner's window rectangles.
#include "Core/Layout/LayoutTransactionCoordinator.hpp"

#include <array>
#include <functional>

namespace quenvale {

namespace transaction_coordinator {

constexpr std::array<std::pair<WindowResizeCommand::AnimationStyle, std::string_view>, 2>
    animationStyleRawValues{{
        {WindowResizeCommand::AnimationStyle::premium, "premium"},
        {WindowResizeCommand::AnimationStyle::instant, "instant"},
    }};

}  // namespace transaction_coordinator

LayoutTransactionError LayoutTransactionError::zoneNotFound(const std::string& zoneID) {
    LayoutTransactionError error(Kind::zoneNotFound, "zoneNotFound zone=" + zoneID);
    error.zoneID_ = zoneID;
    return error;
}

LayoutTransactionError LayoutTransactionError::assignmentNotFound(const WindowID& windowID) {
    LayoutTransactionError error(Kind::assignmentNotFound,
                                 "assignmentNotFound window=" + windowID.canonicalValue());
    error.windowID_ = windowID;
    return error;
}

LayoutTransactionError LayoutTransactionError::mergeNotPossible(const std::string& zoneA,
                                                                const std::string& zoneB) {
    LayoutTransactionError error(Kind::mergeNotPossible, "mergeNotPossible zones=" + zoneA + "," + zoneB);
    error.zoneID_ = zoneA;
    error.secondZoneID_ = zoneB;
    return error;
}

LayoutTransactionError LayoutTransactionError::presetZonesUnavailable() {
    return LayoutTransactionError(Kind::presetZonesUnavailable, "presetZonesUnavailable");
}

std::string_view WindowResizeCommand::rawValue(AnimationStyle style) {
    for (const auto& [value, raw] : transaction_coordinator::animationStyleRawValues) {
        if (value == style) return raw;
    }
    return {};
}

std::optional<WindowResizeCommand::AnimationStyle> WindowResizeCommand::animationStyleFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : transaction_coordinator::animationStyleRawValues) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

LayoutTransactionCoordinator::LayoutTransactionCoordinator()
    : LayoutTransactionCoordinator(
          [](const Zone& zone, const std::vector<Zone>& zones, const platform::Screen& screen) {
              return LayoutEngine::shared().snappedWindowRect(zone, zones, screen);
          }) {}

LayoutTransactionCoordinator::LayoutTransactionCoordinator(WindowRectProvider windowRect)
    : windowRect_(std::move(windowRect)) {}

}  // namespace quenvale

size_t std::hash<quenvale::WindowResizeCommand>::operator()(
    const quenvale::WindowResizeCommand& command) const {
    size_t seed = std::hash<quenvale::WindowID>()(command.windowID);
    const auto mix = [&seed](size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (double v : {command.targetRect.origin.x, command.targetRect.origin.y, command.targetRect.size.width,
                     command.targetRect.size.height}) {
        mix(std::hash<double>()(v));
    }
    mix(static_cast<size_t>(command.animationStyle));
    return seed;
}
