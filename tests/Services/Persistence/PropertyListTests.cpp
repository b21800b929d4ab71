// Property-list coding of the defaults' values, and its limits on hostile input.
#include <gtest/gtest.h>

#include "Services/Persistence/PropertyList.hpp"

namespace quenvale {
namespace {

using platform::PropertyValue;

// Encodes values to binary property lists and decodes binary and XML ones, checking that good
// values survive and bad input gives an empty result instead of a crash. One helper turns text
// into bytes; the other builds a binary list by hand, so that its nesting can go past what the
// encoder would produce. The limits are tested from both sides: the deepest accepted list next to
// the first refused one.
platform::Bytes bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A binary property list of `levels` nested one-element arrays around `false`.
platform::Bytes nestedBinaryArrays(uint32_t levels) {
    // The format's signature takes eight bytes, so the first object starts at offset 8.
    platform::Bytes b = bytes("bplist00");
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < levels; ++i) {
        offsets.push_back(static_cast<uint32_t>(b.size()));
        if (i + 1 == levels) {
            // The innermost object is the value false, a single byte that refers to nothing.
            b.push_back(0x08);
            break;
        }
        // An array marker with a count of one, followed by a big-endian reference to the next
        // object. References take four bytes because 200000 objects do not fit in two.
        b.push_back(0xA1);
        for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>((i + 1) >> (8 * k)));
    }
    const uint64_t table = b.size();
    // The offset table says where each object starts, in the same four-byte big-endian form.
    for (uint32_t o : offsets)
        for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>(o >> (8 * k)));
    uint8_t trailer[32] = {};
    // The trailer gives the width of a table entry and of a reference; both must match the four
    // bytes written above.
    trailer[6] = 4;
    trailer[7] = 4;
    // Next come the object count and the table's position. The eight bytes between them stay zero
    // and name object 0, the outermost array, as the root.
    for (int k = 0; k < 8; ++k) trailer[8 + k] = static_cast<uint8_t>(uint64_t(levels) >> (56 - 8 * k));
    for (int k = 0; k < 8; ++k) trailer[24 + k] = static_cast<uint8_t>(table >> (56 - 8 * k));
    b.insert(b.end(), trailer, trailer + 32);
    return b;
}

TEST(PropertyList, EveryStoredKindRoundTripsThroughTheBinaryForm) {
    // Chosen for their edges: a bool that must not come back as a number, a negative integer, one
    // beyond 32 bits, text beyond ASCII, data with a zero byte, and nested and empty containers.
    const PropertyValue values[] = {
        PropertyValue(true),
        PropertyValue(int64_t{-42}),
        PropertyValue(int64_t{1} << 40),
        PropertyValue(0.25),
        PropertyValue("Écran"),
        PropertyValue(platform::Bytes{0x72, 0x00, 0xFF, 0x64}),
        PropertyValue(PropertyValue::Array{"a", int64_t{1}, PropertyValue::Array{}}),
        PropertyValue(PropertyValue::Dictionary{{"k", PropertyValue::Dictionary{{"n", 1.5}}}}),
    };
    for (const auto& v : values) {
        const auto encoded = propertylist::encodeBinary(v);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(propertylist::decode(*encoded), v);
    }
}

TEST(PropertyList, XMLIsReadToo) {
    const auto xml = bytes(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>com.a</string><true/><integer>7</integer></array></plist>)");
    EXPECT_EQ(propertylist::decode(xml), PropertyValue(PropertyValue::Array{"com.a", true, int64_t{7}}));
}

TEST(PropertyList, DictionaryKeysHoldingNULAreRefusedBeforeTheReaderSeesThem) {
    // {"a\0b": true} and {"ab": true} in the binary form.
    const platform::Bytes withNUL{
        0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x30, 0x30, 0xD1, 0x01, 0x02, 0x53, 0x61, 0x00, 0x62, 0x09, 0x08,
        0x0B, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // The twin without the NUL decodes, which shows that the NUL, and not the handmade layout,
    // gets the other one refused.
    const platform::Bytes plain{0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x30, 0x30, 0xD1, 0x01, 0x02, 0x52, 0x61,
                                0x62, 0x09, 0x08, 0x0B, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F};
    EXPECT_FALSE(propertylist::decode(withNUL));
    EXPECT_EQ(propertylist::decode(plain), PropertyValue(PropertyValue::Dictionary{{"ab", true}}));
    // Here the NUL is written as a character reference, so the input has no zero byte to search
    // for. The harmless reference to the letter A below is accepted, so references as such are not
    // refused.
    EXPECT_FALSE(propertylist::decode(
        bytes(R"(<plist version="1.0"><dict><key>a&#x00;b</key><true/></dict></plist>)")));
    EXPECT_TRUE(propertylist::decode(
        bytes(R"(<plist version="1.0"><dict><key>a&#65;b</key><true/></dict></plist>)")));
}

TEST(PropertyList, HostileOrForeignInputIsRefusedWithoutCrashing) {
    std::string deepXML = R"(<?xml version="1.0"?><plist version="1.0">)";
    // The arrays are never closed, and there are enough of them to exhaust the stack of a reader
    // that recurses once per level.
    for (int i = 0; i < 200000; ++i) deepXML += "<array>";
    const platform::Bytes refused[] = {
        bytes(R"({"isSnappingEnabled": true})"),
        bytes("bplist00"),
        nestedBinaryArrays(200000),
        nestedBinaryArrays(propertylist::maximumDepth + 2),
        bytes(deepXML),
        platform::Bytes(propertylist::maximumInputSize + 1, 'x'),
        {},
    };
    for (const auto& b : refused) EXPECT_FALSE(propertylist::decode(b)) << b.size();
    // The helper counts the inner false as a level, so maximumDepth + 1 levels are exactly
    // maximumDepth arrays, the deepest accepted. One level more is in the refused list above.
    EXPECT_TRUE(propertylist::decode(nestedBinaryArrays(propertylist::maximumDepth + 1)));

    PropertyValue deep = PropertyValue::Array{};
    // Wrapping an empty array 100 times gives 101 nested arrays, too deep for the encoder as well.
    for (int i = 0; i < 100; ++i) deep = PropertyValue::Array{deep};
    EXPECT_FALSE(propertylist::encodeBinary(deep));
    // The bytes FF and FE occur nowhere in UTF-8, so this text cannot be encoded.
    EXPECT_FALSE(propertylist::encodeBinary(PropertyValue(std::string("\xFF\xFE"))));
}

}  // namespace
}  // namespace quenvale
