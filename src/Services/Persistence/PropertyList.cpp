// Property-list coding over libplist, with limits so that hostile input cannot exhaust the stack.
#include "Services/Persistence/PropertyList.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Models/TextNormalization.hpp"

namespace quenvale::propertylist {

namespace {

// Converts between PropertyValue and libplist's node trees, and from there to and from bytes.
// Encoding builds a whole tree with toNode before serialising it. Decoding first measures nesting
// and looks for NUL characters in the raw bytes, then lets libplist parse, then copies the tree
// out with fromNode. That order matters, because the checks must finish before the recursive
// parser starts. A failure at any level makes the whole conversion yield none, and Node frees
// whatever part of a tree exists by then.
struct NodeFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

Node toNode(const platform::PropertyValue& value, int depth);

// The root has depth 0, so a value at depth 64 is still converted and one at depth 65 gives null,
// which each enclosing container passes up.
Node toNodeChecked(const platform::PropertyValue& value, int depth) {
    if (depth > maximumDepth) return nullptr;
    return toNode(value, depth);
}

Node toNode(const platform::PropertyValue& value, int depth) {
    if (const bool* b = value.asBool()) return Node(plist_new_bool(*b ? 1 : 0));
    // Negative numbers keep their bit pattern, which is how the format stores them.
    if (const int64_t* i = value.asInteger()) return Node(plist_new_uint(static_cast<uint64_t>(*i)));
    if (const double* d = value.asDoubleStorage()) return Node(plist_new_real(*d));
    if (const std::string* s = value.asString()) {
        // plist_new_string takes a C string and would cut the text at an embedded NUL, so such
        // text is refused instead of shortened.
        if (!text::isValidUTF8(*s) || s->find('\0') != std::string::npos) return nullptr;
        return Node(plist_new_string(s->c_str()));
    }
    if (const platform::Bytes* data = value.asData())
        return Node(plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
    if (const auto* array = value.asArray()) {
        Node node(plist_new_array());
        for (const auto& element : *array) {
            Node child = toNodeChecked(element, depth + 1);
            if (!child) return nullptr;
            // The array takes ownership of the child, hence release(); keeping it in the Node as
            // well would free it twice.
            plist_array_append_item(static_cast<plist_t>(node.get()), static_cast<plist_t>(child.release()));
        }
        return node;
    }
    if (const auto* dict = value.asDictionary()) {
        Node node(plist_new_dict());
        for (const auto& [key, element] : *dict) {
            // Keys are passed as C strings too. With a NUL inside, two different keys could be cut
            // to the same one.
            if (!text::isValidUTF8(key) || key.find('\0') != std::string::npos) return nullptr;
            Node child = toNodeChecked(element, depth + 1);
            if (!child) return nullptr;
            plist_dict_set_item(static_cast<plist_t>(node.get()), key.c_str(),
                                static_cast<plist_t>(child.release()));
        }
        return node;
    }
    return nullptr;
}

// Only borrows the node: the caller keeps ownership of the tree, and the result holds copies of
// its contents.
std::optional<platform::PropertyValue> fromNode(plist_t node, int depth) {
    if (!node || depth > maximumDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return platform::PropertyValue(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Reverses the cast in toNode: the stored pattern 2^64 - 1 comes back as -1.
            return platform::PropertyValue(static_cast<int64_t>(v));
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            return platform::PropertyValue(v);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            // The pointer refers to memory inside the node, so it is copied by length and not
            // freed here.
            const char* p = plist_get_string_ptr(node, &length);
            if (!p) return std::nullopt;
            std::string s(p, static_cast<size_t>(length));
            if (!text::isValidUTF8(s)) return std::nullopt;
            return platform::PropertyValue(std::move(s));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            const auto* u = reinterpret_cast<const uint8_t*>(p);
            return platform::PropertyValue(p ? platform::Bytes(u, u + length) : platform::Bytes{});
        }
        case PLIST_ARRAY: {
            platform::PropertyValue::Array array;
            const uint32_t n = plist_array_get_size(node);
            array.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                auto element = fromNode(plist_array_get_item(node, i), depth + 1);
                // One element that cannot be converted discards the whole array, so positions
                // never shift silently.
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            return platform::PropertyValue(std::move(array));
        }
        case PLIST_DICT: {
            platform::PropertyValue::Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) return platform::PropertyValue(std::move(dict));
            // Stays empty until the iterator runs out. A bad key or child breaks out with it still
            // empty, so failure and success both reach the call that frees the iterator.
            std::optional<platform::PropertyValue> result;
            for (;;) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                // A null key marks the end of the dictionary.
                if (!key) {
                    result = platform::PropertyValue(std::move(dict));
                    break;
                }
                // libplist allocates the key for the caller, so it is copied and freed at once,
                // before any of the exits below.
                std::string k(key);
                std::free(key);
                if (!text::isValidUTF8(k)) break;
                auto element = fromNode(child, depth + 1);
                if (!element) break;
                dict[std::move(k)] = std::move(*element);
            }
            std::free(it);
            return result;
        }
        default:
            return std::nullopt;
    }
}

// The deepest nesting of arrays and dictionaries an XML property list could open, counted on its tags
// before the parser sees it, which recurses once per level.
int xmlNestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    // For <array><dict/><array></array></array> the depth goes to 1, stays there for the
    // self-closing dict, rises to 2 and falls back to 0, so the result is 2.
    for (size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        const std::string_view rest = text.substr(i + 1);
        const bool closing = !rest.empty() && rest.front() == '/';
        const std::string_view name = closing ? rest.substr(1) : rest;
        const bool container = name.starts_with("array") || name.starts_with("dict");
        if (!container) continue;
        const size_t end = text.find('>', i);
        const bool selfClosing = end != std::string_view::npos && end > i && text[end - 1] == '/';
        if (closing) {
            // A stray closing tag cannot push the depth below zero and so hide later nesting.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (!selfClosing) {
            deepest = std::max(deepest, ++depth);
        }
    }
    // decode accepts up to 64 here: the 64th nested container sits at depth 63, which leaves depth
    // 64 for the values inside it.
    return deepest;
}

// Whether an XML text holds a numeric character reference to U+0000, which the reader would put into a
// key and then abort on.
bool hasNulCharacterReference(std::string_view text) {
    for (size_t i = text.find("&#"); i != std::string_view::npos; i = text.find("&#", i + 2)) {
        size_t at = i + 2;
        const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
        if (hex) ++at;
        bool digits = false;
        bool nonZero = false;
        for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at) {
            // A decimal reference ends at the first letter, while a hexadecimal one goes on
            // through a to f.
            if (!hex && !std::isdigit(static_cast<unsigned char>(text[at]))) break;
            digits = true;
            nonZero = nonZero || text[at] != '0';
        }
        // "&#x00;" has digits but no non-zero one and is reported; "&#10;" is not. A reference
        // without digits, such as "&#;", is reported as well.
        if (!digits || !nonZero) return true;
    }
    return false;
}

// The height of the container tree a binary property list describes, found without recursion from its
// trailer, offset table and container markers; none when the structure is malformed or has a cycle. The
// parser recurses once per level, so this is checked first.
std::optional<int> binaryNestingDepth(const uint8_t* data, size_t size) {
    // The smallest size that holds the 8-byte header and the 32-byte trailer; it also keeps size -
    // 32 from wrapping.
    if (size < 8 + 32) return std::nullopt;
    auto readUInt = [&](size_t offset, size_t width) -> std::optional<uint64_t> {
        // Comparing size - offset with width, after offset > size is ruled out, avoids a sum that
        // could overflow.
        if (width == 0 || width > 8 || offset > size || size - offset < width) return std::nullopt;
        uint64_t v = 0;
        // Numbers are big-endian: the bytes 01 02 give 258.
        for (size_t i = 0; i < width; ++i) v = (v << 8) | data[offset + i];
        return v;
    };
    const size_t trailer = size - 32;
    const size_t offsetSize = data[trailer + 6];
    const size_t refSize = data[trailer + 7];
    const auto objectCount = readUInt(trailer + 8, 8);
    const auto top = readUInt(trailer + 16, 8);
    const auto tableOffset = readUInt(trailer + 24, 8);
    if (!objectCount || !top || !tableOffset || offsetSize == 0 || offsetSize > 8 || refSize == 0 ||
        refSize > 8)
        return std::nullopt;
    // Dividing the room before the trailer by the entry size avoids overflow in a product. It also
    // bounds the object count by the input size, and so the memory taken by height below.
    if (*objectCount == 0 || *top >= *objectCount || *tableOffset > trailer ||
        *objectCount > (trailer - *tableOffset) / offsetSize)
        return std::nullopt;
    const size_t count = static_cast<size_t>(*objectCount);

    // The offset of an object's payload and its count (the low nibble, or the integer after it).
    auto header = [&](size_t object) -> std::optional<std::pair<size_t, uint64_t>> {
        const auto offset = readUInt(static_cast<size_t>(*tableOffset) + object * offsetSize, offsetSize);
        if (!offset || *offset >= trailer) return std::nullopt;
        size_t at = static_cast<size_t>(*offset) + 1;
        uint64_t n = data[at - 1] & 0x0F;
        // A low nibble of 15 means that the count follows as an integer object. For AF 10 14, the
        // byte 10 gives a width of 1 and 14 a count of 20, and the payload starts three bytes
        // after the marker.
        if (n == 0x0F) {
            if (at >= trailer || (data[at] >> 4) != 0x1) return std::nullopt;
            // The nibble can ask for as many as 32768 bytes; readUInt refuses widths above 8.
            const size_t width = size_t{1} << (data[at] & 0x0F);
            const auto v = readUInt(at + 1, width);
            if (!v) return std::nullopt;
            n = *v;
            at += 1 + width;
        }
        return std::pair{at, n};
    };
    // Dictionary keys must be text without NUL characters: the reader aborts on a key holding one.
    auto isPlainKey = [&](size_t object) {
        const auto offset = readUInt(static_cast<size_t>(*tableOffset) + object * offsetSize, offsetSize);
        const auto h = header(object);
        if (!offset || !h) return false;
        const uint8_t type = data[*offset] >> 4;
        // Type 5 is ASCII with one byte per character and type 6 is UTF-16 with two. Other types
        // get 0 and are refused as keys.
        const size_t unit = type == 0x5 ? 1 : type == 0x6 ? 2 : 0;
        if (unit == 0 || h->first > trailer || h->second > (trailer - h->first) / unit) return false;
        for (size_t i = 0; i < h->second; ++i) {
            const size_t at = h->first + i * unit;
            // In UTF-16 only a pair of zero bytes is a NUL; 00 41 is the letter A.
            if (data[at] == 0 && (unit == 1 || data[at + 1] == 0)) return false;
        }
        return true;
    };

    // The objects a container refers to, or none for a leaf.
    auto children = [&](size_t object) -> std::optional<std::vector<size_t>> {
        const auto offset = readUInt(static_cast<size_t>(*tableOffset) + object * offsetSize, offsetSize);
        if (!offset || *offset >= trailer) return std::nullopt;
        const uint8_t type = data[*offset] >> 4;
        // These are the array, set and dictionary markers; other types refer to no objects.
        if (type != 0xA && type != 0xC && type != 0xD) return std::vector<size_t>{};
        const auto h = header(object);
        if (!h) return std::nullopt;
        const auto [at, n] = *h;
        const uint64_t refs = type == 0xD ? n * 2 : n;
        // n * 2 may have wrapped, so n is checked against the trailer before refs is relied on.
        // The std::min keeps the subtraction from wrapping when the payload starts past the
        // trailer.
        if (n > trailer || refs > (trailer - std::min(at, trailer)) / refSize) return std::nullopt;
        std::vector<size_t> out;
        out.reserve(static_cast<size_t>(refs));
        for (uint64_t i = 0; i < refs; ++i) {
            const auto ref = readUInt(at + static_cast<size_t>(i) * refSize, refSize);
            if (!ref || *ref >= count) return std::nullopt;
            // A dictionary lists its n key references first and its n value references after them,
            // so only the first half is tested as keys.
            if (type == 0xD && i < n && !isPlainKey(static_cast<size_t>(*ref))) return std::nullopt;
            out.push_back(static_cast<size_t>(*ref));
        }
        return out;
    };

    // Post-order walk with memoised heights: 0 unknown, -1 on the current path (a cycle), else height.
    std::vector<int> height(count, 0);
    struct Frame {
        size_t object;
        std::vector<size_t> children;
        size_t next = 0;
        int best = 0;
    };
    std::vector<Frame> stack;
    auto push = [&](size_t object) -> bool {
        auto c = children(object);
        if (!c) return false;
        height[object] = -1;
        stack.push_back({object, std::move(*c)});
        return true;
    };
    if (!push(static_cast<size_t>(*top))) return std::nullopt;
    while (!stack.empty()) {
        // push can reallocate the stack and invalidate f, so the loop continues right after it and
        // takes the reference anew.
        Frame& f = stack.back();
        if (f.next < f.children.size()) {
            const size_t child = f.children[f.next++];
            if (height[child] == -1) return std::nullopt;
            if (height[child] > 0) {
                f.best = std::max(f.best, height[child]);
            } else if (!push(child)) {
                return std::nullopt;
            }
            continue;
        }
        // A leaf has height 1, so an array holding one integer has height 2.
        const int h = f.best + 1;
        // Stops as soon as the limit is passed; the caller refuses this value, so the exact height
        // is not needed.
        if (h > maximumDepth + 1) return h;
        height[f.object] = h;
        stack.pop_back();
        if (!stack.empty()) stack.back().best = std::max(stack.back().best, h);
    }
    return height[static_cast<size_t>(*top)];
}

}  // namespace

std::optional<platform::Bytes> encodeBinary(const platform::PropertyValue& value) {
    Node node = toNode(value, 0);
    if (!node) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(node.get()), &out, &length);
    if (!out) return std::nullopt;
    // Copies the buffer before it goes back to libplist, which allocated it.
    platform::Bytes bytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + length);
    plist_to_bin_free(out);
    return bytes;
}

std::optional<platform::PropertyValue> decode(const platform::Bytes& bytes) {
    // The size limit also makes the narrowing to 32 bits below lossless.
    if (bytes.empty() || bytes.size() > maximumInputSize) return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(data, length)) {
        const auto depth = binaryNestingDepth(bytes.data(), bytes.size());
        // Heights count the root as 1 while fromNode counts it as depth 0, so a limit of 64 there
        // equals 65 here.
        if (!depth || *depth > maximumDepth + 1) return std::nullopt;
    } else if (xmlNestingDepth(std::string_view(data, bytes.size())) > maximumDepth ||
               hasNulCharacterReference(std::string_view(data, bytes.size()))) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(data, length, &root);
    if (!root) return std::nullopt;
    // Takes ownership before the conversion, so the tree is freed whether fromNode succeeds or
    // not.
    Node owned(root);
    return fromNode(root, 0);
}

}  // namespace quenvale::propertylist
