// Rectangle arithmetic with the desktop's conventions.
#include "Platform/Geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace quenvale::platform {

namespace {
// Computes with rectangles whose width or height may be negative, and converts them to and from
// text. Most operations read a rectangle through its least and greatest edges, so the corner it
// was drawn from does not matter. An infinite origin marks the null rectangle; operations that
// would do arithmetic on edges test for it first, because subtracting infinities gives NaN. The
// text functions write numbers that read back exactly, and the readers take the numbers in the
// order in which they were written.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

Rect Rect::null() {
    return Rect(kInf, kInf, 0, 0);
}

bool Rect::isNull() const {
    // One infinite coordinate is enough, and the size plays no part.
    return std::isinf(origin.x) || std::isinf(origin.y);
}

Rect Rect::standardized() const {
    if (isNull()) return *this;
    Rect r = *this;
    if (r.size.width < 0) {
        // The origin moves to the opposite edge before the sign flips: x 10 with width -4 becomes
        // x 6 with width 4, covering the same span.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const {
    return size.width < 0 ? origin.x + size.width : origin.x;
}
double Rect::minY() const {
    return size.height < 0 ? origin.y + size.height : origin.y;
}
double Rect::maxX() const {
    return size.width < 0 ? origin.x : origin.x + size.width;
}
double Rect::maxY() const {
    return size.height < 0 ? origin.y : origin.y + size.height;
}
double Rect::midX() const {
    // No standardizing is needed, as the signed half leads to the middle either way: 10 with width
    // -4 gives 8, the centre of 6 to 10.
    return origin.x + size.width / 2;
}
double Rect::midY() const {
    return origin.y + size.height / 2;
}
double Rect::width() const {
    return std::fabs(size.width);
}
double Rect::height() const {
    return std::fabs(size.height);
}

bool Rect::isEmpty() const {
    return isNull() || size.width == 0 || size.height == 0;
}

Rect Rect::integral() const {
    if (isNull()) return *this;
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    const double x1 = std::ceil(maxX());
    const double y1 = std::ceil(maxY());
    // The size comes from the rounded edges, not from rounding the width: x 0.5 with width 1 spans
    // 0.5 to 1.5 and becomes 0 to 2, width 2.
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    // Both sides move, hence twice the inset; a negative inset grows the rectangle.
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // For width 10, an inset of 5 leaves an empty rectangle that keeps its position, while 6 would
    // leave -2 and gives null.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    // The size keeps its sign, so the result is not standardized.
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull()) return null();
    const double x0 = std::max(minX(), other.minX());
    const double y0 = std::max(minY(), other.minY());
    const double x1 = std::min(maxX(), other.maxX());
    const double y1 = std::min(maxY(), other.maxY());
    // The comparison is strict, so rectangles that share only an edge or corner give an empty
    // rectangle with a position instead of null.
    if (x1 < x0 || y1 < y0) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::intersects(const Rect& other) const {
    return !intersection(other).isEmpty();
}

Rect Rect::unionWith(const Rect& other) const {
    // Null adds nothing to a union. An empty rectangle does count: its position can stretch the
    // result.
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    const double x0 = std::min(minX(), other.minX());
    const double y0 = std::min(minY(), other.minY());
    const double x1 = std::max(maxX(), other.maxX());
    const double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    // The far edges are excluded, so a point on the border between two adjacent rectangles belongs
    // to just one of them.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    if (isEmpty() || other.isNull()) return false;
    // All edges are inclusive here, so a rectangle contains itself, and also an empty rectangle
    // lying on its border.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() &&
           other.maxY() <= maxY();
}

bool mouseInRect(Point p, const Rect& r) {
    if (r.isEmpty()) return false;
    // Only the vertical test differs from contains: for y from 0 to 10, a pointer at 10 is inside
    // and one at 0 is outside.
    return p.x >= r.minX() && p.x < r.maxX() && p.y > r.minY() && p.y <= r.maxY();
}

std::string formatNumber(double value) {
    if (value == 0) return "0";  // also folds -0
    char buf[400];
    const double magnitude = std::fabs(value);
    // Plain decimals in the range screens use; the shortest exact form elsewhere.
    const auto format =
        (magnitude >= 1e-4 && magnitude < 1e15) ? std::chars_format::fixed : std::chars_format::general;
    auto res = std::to_chars(buf, buf + sizeof buf, value, format);
    // to_chars writes no terminator, so the end pointer it returns sets the length.
    return std::string(buf, res.ptr);
}

std::string toString(Point p) {
    return "{" + formatNumber(p.x) + ", " + formatNumber(p.y) + "}";
}

std::string toString(Size s) {
    return "{" + formatNumber(s.width) + ", " + formatNumber(s.height) + "}";
}

std::string toString(const Rect& r) {
    return "{" + toString(r.origin) + ", " + toString(r.size) + "}";
}

namespace {

// Collects up to `count` numbers from text made of braces, commas, spaces and numbers.
std::optional<std::vector<double>> numbersIn(const std::string& text, size_t count) {
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char c = *p;
        // Separators are skipped wherever they stand and their layout is not checked, so "1 2 3 4"
        // reads as well as "{{1, 2}, {3, 4}}". They must be skipped here because from_chars
        // accepts no leading space.
        if (c == '{' || c == '}' || c == ',' || c == ' ' || c == '\t') {
            ++p;
            continue;
        }
        double v = 0;
        // from_chars ignores the locale, so the decimal point is always a dot. It also reads
        // "inf", which lets a null rectangle survive the trip through text.
        auto res = std::from_chars(p, end, v);
        if (res.ec != std::errc()) return std::nullopt;
        values.push_back(v);
        // A successful parse consumes at least one character, so the loop ends.
        p = res.ptr;
    }
    // The count must match exactly: too few numbers and too many are both refused.
    if (values.size() != count) return std::nullopt;
    return values;
}

}  // namespace

std::optional<Rect> rectFromString(const std::string& text) {
    auto v = numbersIn(text, 4);
    if (!v) return std::nullopt;
    return Rect((*v)[0], (*v)[1], (*v)[2], (*v)[3]);
}

std::optional<Point> pointFromString(const std::string& text) {
    auto v = numbersIn(text, 2);
    if (!v) return std::nullopt;
    return Point{(*v)[0], (*v)[1]};
}

}  // namespace quenvale::platform
