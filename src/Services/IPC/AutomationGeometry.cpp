// Conversion of screen rectangles (bottom-left origin) into the automation interface's frames.
#include "Services/IPC/AutomationGeometry.hpp"

namespace quenvale {

platform::Rect AutomationGeometry::topLeftRect(const platform::Rect& appKitRect, double primaryScreenHeight) {
    return platform::Rect(appKitRect.minX(), primaryScreenHeight - appKitRect.maxY(), appKitRect.width(),
                          appKitRect.height());
}

JSONValue AutomationGeometry::jsonFrame(const platform::Rect& rect, double primaryScreenHeight) {
    const auto r = topLeftRect(rect, primaryScreenHeight);
    return JSONValue::object({{"x", JSONValue::number(r.minX())},
                              {"y", JSONValue::number(r.minY())},
                              {"width", JSONValue::number(r.width())},
                              {"height", JSONValue::number(r.height())}});
}

}  // namespace quenvale
