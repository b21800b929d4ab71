// Rectangle arithmetic, rounding, containment and text forms.
#include <gtest/gtest.h>

#include "Platform/Geometry.hpp"

using namespace quenvale::platform;

// Checks rectangle, point and size arithmetic against results worked out by hand. The tests build
// their values from literals, and the table-driven ones print the failing input through
// toString(), so the text forms tested further down also serve the messages. Nothing is shared
// between tests, so their order does not matter.
TEST(Geometry, IntegralRoundsOutward) {
    // Edges are rounded, not the size: 0.5 + 10.2 = 10.7 gives 0 to 11, and -1.5 to -0.5 gives -2
    // to 0, a height of 2. A negative size is turned round first, so 10 with -5 spans 5 to 10.
    struct Case {
        Rect in, out;
    } cases[] = {
        {Rect(0.5, 0.5, 10.2, 10.2), Rect(0, 0, 11, 11)},     {Rect(-0.5, -1.5, 1, 1), Rect(-1, -2, 2, 2)},
        {Rect(100, 250, 800, 600), Rect(100, 250, 800, 600)}, {Rect(10, 10, -5, -5), Rect(5, 5, 5, 5)},
        {Rect(1.9999, 3.0001, 0, 0), Rect(1, 3, 1, 1)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.in.integral(), c.out) << toString(c.in);
    EXPECT_TRUE(Rect::null().integral().isNull());
}

TEST(Geometry, IntersectionTellsNullFromEmpty) {
    const Rect a(0, 0, 100, 100);
    EXPECT_TRUE(a.intersection(Rect(200, 0, 10, 10)).isNull());
    // Sharing the edge x = 100 leaves a rectangle of no width that still has a place and a height,
    // unlike the null result for rectangles that lie apart.
    const Rect touching = a.intersection(Rect(100, 0, 50, 50));
    EXPECT_FALSE(touching.isNull());
    EXPECT_TRUE(touching.isEmpty());
    EXPECT_EQ(touching, Rect(100, 0, 0, 50));
    EXPECT_EQ(a.intersection(Rect(50, 50, 100, 100)), Rect(50, 50, 50, 50));
    // An edge in common is not enough here; starting at 99 leaves one unit of overlap.
    EXPECT_FALSE(a.intersects(Rect(100, 0, 50, 50)));
    EXPECT_TRUE(a.intersects(Rect(99, 0, 50, 50)));
    EXPECT_TRUE(Rect::null().intersection(a).isNull());
}

TEST(Geometry, ContainmentConventions) {
    const Rect r(0, 0, 100, 50);
    struct Case {
        Point p;
        bool contains, mouseIn;
    } cases[] = {
        {{0, 0}, true, false},   // bottom-left corner: bottom edge is outside for the pointer test
        {{0, 50}, false, true},  // top-left corner: top edge is inside for the pointer test
        {{100, 25}, false, false}, {{99.9, 49.9}, true, true},
        {{50, 25}, true, true},    {{-0.1, 25}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.contains(c.p), c.contains) << toString(c.p);
        EXPECT_EQ(mouseInRect(c.p, r), c.mouseIn) << toString(c.p);
    }
    // With no width, the left edge that would include x = 0 is also the excluded right edge.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 5}));
}

TEST(Geometry, TextForms) {
    EXPECT_EQ(toString(Rect(100, 250, 800, 600)), "{{100, 250}, {800, 600}}");
    // Large values are written without an exponent, and negative zero loses its sign.
    EXPECT_EQ(toString(Rect(0.5, -3, 1e6, 2.25)), "{{0.5, -3}, {1000000, 2.25}}");
    EXPECT_EQ(toString(Point{-0.0, 7}), "{0, 7}");
    EXPECT_EQ(toString(Size{3, 4}), "{3, 4}");
    EXPECT_EQ(rectFromString("{{100, 250}, {800, 600}}"), Rect(100, 250, 800, 600));
    EXPECT_EQ(rectFromString("{{1,2},{3,4}}"), Rect(1, 2, 3, 4));
    EXPECT_EQ(pointFromString("{0.25, -7}"), (Point{0.25, -7}));
    EXPECT_FALSE(rectFromString("{{1, 2}, {3}}"));
    EXPECT_FALSE(rectFromString("{{1, x}, {3, 4}}"));
    EXPECT_FALSE(pointFromString(""));
}

TEST(Geometry, UnionInsetAndNegativeSizes) {
    EXPECT_EQ(Rect(0, 0, 10, 10).unionWith(Rect(20, 5, 5, 20)), Rect(0, 0, 25, 25));
    EXPECT_EQ(Rect::null().unionWith(Rect(1, 1, 2, 2)), Rect(1, 1, 2, 2));
    EXPECT_EQ(Rect(0, 0, 100, 100).insetBy(5, 10), Rect(5, 10, 90, 80));
    // Taking 6 from both sides of a width of 10 leaves -2, which gives null rather than a
    // turned-round rectangle.
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    const Rect negative(10, 10, -4, -6);
    // The x span runs from 10 - 4 = 6 to 10, and width() is the distance, without the sign.
    EXPECT_EQ(negative.minX(), 6);
    EXPECT_EQ(negative.maxY(), 10);
    EXPECT_EQ(negative.width(), 4);
}
