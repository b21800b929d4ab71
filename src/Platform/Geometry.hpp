// Points, sizes and rectangles in points, with the desktop's rounding, intersection and containment rules.
#pragma once

#include <optional>
#include <string>

namespace quenvale::platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// An origin and a size. A rectangle with a negative width or height is read through its
// standardized form, as the desktop's geometry functions do. The null rectangle (the result of
// intersecting disjoint rectangles) has an infinite origin and is distinct from an empty one.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    static Rect null();

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const;
    double midY() const;
    double width() const;   // absolute
    double height() const;  // absolute
    Point center() const { return {midX(), midY()}; }
    double area() const { return isNull() ? 0 : width() * height(); }

    bool isNull() const;
    // Null, or zero width or height.
    bool isEmpty() const;

    Rect standardized() const;
    // Origin floored and far edges ceiled: the smallest whole-point rectangle that holds this one.
    Rect integral() const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;

    // Null when the rectangles share no point; an empty rectangle when they only touch.
    Rect intersection(const Rect& other) const;
    // True only when the intersection has a positive area.
    bool intersects(const Rect& other) const;
    Rect unionWith(const Rect& other) const;

    // minX <= x < maxX and minY <= y < maxY.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The pointer-in-rectangle test for an unflipped rectangle: the left and top edges are inside,
// the right and bottom edges outside (minX <= x < maxX and minY < y <= maxY).
bool mouseInRect(Point p, const Rect& r);

// "{{x, y}, {w, h}}", "{x, y}" and "{w, h}" with the shortest text that reads back to each number.
std::string toString(const Rect& r);
std::string toString(Point p);
std::string toString(Size s);
std::string formatNumber(double value);

// Reads the forms written by toString; spaces are optional.
std::optional<Rect> rectFromString(const std::string& text);
std::optional<Point> pointFromString(const std::string& text);

}  // namespace quenvale::platform
