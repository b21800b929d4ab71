// Conversion of screen rectangles (bottom-left origin) into the automation interface's frames.
#include "Services/IPC/AutomationGeometry.hpp"

namespace quenvale {

platform::Rect AutomationGeometry::topLeftRect(const platform::Rect& appKitRect, double primaryScreenHeight) {
    return platform::Rect(appKitRect.minX(), primaryScreenHeight - appKitRect.maxY(), appKitRect.width(),
                          appKitRect.height());
}

JSONValue AutomationGeometry::jsonFrame(const platform::Rect& rect, double primaryScreenHeight) {
    const auto r = topLeftRect(rect, primaryScreenHeight);
    // Built member by member, in key order: a braced list would copy every value.
    JSONValue::Object object;
    object.reserve(4);
    object.emplace_hint(object.end(), "height", JSONValue::number(r.height()));
    object.emplace_hint(object.end(), "width", JSONValue::number(r.width()));
    object.emplace_hint(object.end(), "x", JSONValue::number(r.minX()));
    object.emplace_hint(object.end(), "y", JSONValue::number(r.minY()));
    return JSONValue::object(std::move(object));
}

}  // namespace quenvale
