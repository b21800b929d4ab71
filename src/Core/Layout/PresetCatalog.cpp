// Preset list operations and cycling.
#include "Core/Layout/PresetCatalog.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Models/TextNormalization.hpp"

namespace quenvale {

namespace {

// Appending and renaming both pass titles through here, so a blank one never enters a list they
// build: "  " becomes no title, and " Work " becomes "Work".
std::optional<std::string> normalized(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    std::string trimmed = text::trimmedWhitespaceAndNewlines(*title);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

std::string PresetDescriptor::title(bool isEnglish) const {
    // An entry read by fromJSON keeps its title as written, so an empty one can reach this point
    // and must give way to the preset's own title.
    if (customTitle && !customTitle->empty()) return *customTitle;
    return std::string(LayoutEngine::localizedTitle(kind, isEnglish));
}

nlohmann::json PresetDescriptor::toJSON() const {
    nlohmann::json j = {{"id", id.uuidString()}, {"kind", std::string(LayoutEngine::rawValue(kind))}};
    // Left out rather than written as null; fromJSON reads either as no title.
    if (customTitle) j["customTitle"] = *customTitle;
    return j;
}

PresetDescriptor PresetDescriptor::fromJSON(const nlohmann::json& json) {
    // Each field is checked before it is read, so a bad entry throws with a message naming what is
    // wrong, and no half-filled descriptor is returned.
    if (!json.is_object()) throw std::invalid_argument("preset entry is not an object");
    const auto idIt = json.find("id");
    if (idIt == json.end() || !idIt->is_string())
        throw std::invalid_argument("preset entry without a text id");
    const auto id = platform::Uuid::parse(idIt->get<std::string>());
    if (!id) throw std::invalid_argument("preset entry id is not a UUID");
    const auto kindIt = json.find("kind");
    if (kindIt == json.end() || !kindIt->is_string())
        throw std::invalid_argument("preset entry without a kind");
    const auto kind = LayoutEngine::layoutPreset(kindIt->get<std::string>());
    if (!kind) throw std::invalid_argument("unknown preset kind");
    PresetDescriptor d{*id, *kind, std::nullopt};
    const auto titleIt = json.find("customTitle");
    if (titleIt != json.end() && !titleIt->is_null()) {
        if (!titleIt->is_string()) throw std::invalid_argument("preset title is not text");
        d.customTitle = titleIt->get<std::string>();
    }
    return d;
}

std::vector<PresetDescriptor> PresetCatalog::defaults() {
    std::vector<PresetDescriptor> list;
    // The ids are random, so two default lists never compare equal even though their kinds match.
    for (auto kind : LayoutEngine::allPresets) list.push_back({platform::Uuid::random(), kind, std::nullopt});
    return list;
}

std::vector<PresetDescriptor> PresetCatalog::appending(LayoutEngine::LayoutPreset kind,
                                                       const std::optional<std::string>& customTitle,
                                                       const std::vector<PresetDescriptor>& list) {
    // The kind alone decides: the entry already there keeps its id and title, and the title passed
    // in is dropped.
    if (std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.kind == kind; })) return list;
    auto out = list;
    out.push_back({platform::Uuid::random(), kind, normalized(customTitle)});
    return out;
}

std::vector<PresetDescriptor> PresetCatalog::renaming(const platform::Uuid& id,
                                                      const std::optional<std::string>& title,
                                                      const std::vector<PresetDescriptor>& list) {
    auto out = list;
    const auto name = normalized(title);
    // An unknown id matches nothing, and the copy goes back unchanged.
    for (auto& d : out) {
        if (d.id == id) d.customTitle = name;
    }
    return out;
}

std::vector<PresetDescriptor> PresetCatalog::removing(const platform::Uuid& id,
                                                      const std::vector<PresetDescriptor>& list) {
    std::vector<PresetDescriptor> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out),
                 [&](const auto& d) { return d.id != id; });
    return out;
}

std::vector<PresetDescriptor> PresetCatalog::moving(const platform::Uuid& id, long long index,
                                                    const std::vector<PresetDescriptor>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
    if (it == list.end()) return list;
    auto out = list;
    const PresetDescriptor moved = *it;
    // The iterator belongs to the input list, so its offset is what finds the same entry in the
    // copy.
    out.erase(out.begin() + (it - list.begin()));
    // The size is taken after the erase, so the largest index means the end. Moving A to 2 in A,
    // B, C, D leaves B, C, D and gives B, C, A, D; an index of 99 is clamped to 3 and puts A last,
    // and a negative one puts it first.
    const long long clamped = std::clamp<long long>(index, 0, static_cast<long long>(out.size()));
    out.insert(out.begin() + clamped, moved);
    return out;
}

std::vector<LayoutEngine::LayoutPreset> PresetCatalog::availableKinds(
    const std::vector<PresetDescriptor>& list) {
    std::vector<LayoutEngine::LayoutPreset> out;
    // What is returned are the kinds that appending would accept for this list.
    for (auto kind : LayoutEngine::allPresets) {
        if (std::none_of(list.begin(), list.end(), [&](const auto& d) { return d.kind == kind; }))
            out.push_back(kind);
    }
    return out;
}

std::optional<LayoutEngine::LayoutPreset> PresetCycleStepper::next(
    std::optional<LayoutEngine::LayoutPreset> current, const std::vector<LayoutEngine::LayoutPreset>& order,
    bool forward) {
    if (order.empty()) return std::nullopt;
    const size_t count = order.size();
    if (current) {
        auto it = std::find(order.begin(), order.end(), *current);
        if (it != order.end()) {
            const size_t p = static_cast<size_t>(it - order.begin());
            // Adding the count before subtracting keeps the unsigned position from going below
            // zero: with three presets, backward from 0 is (0 + 3 - 1) % 3 = 2, and forward from 2
            // is 3 % 3 = 0.
            return order[forward ? (p + 1) % count : (p + count - 1) % count];
        }
    }
    return forward ? order.front() : order.back();
}

}  // namespace quenvale

// Mixes the same three fields that equality compares, so equal descriptors hash alike; a field
// dropped from equality must be dropped here too.
size_t std::hash<quenvale::PresetDescriptor>::operator()(const quenvale::PresetDescriptor& d) const {
    size_t h = std::hash<quenvale::platform::Uuid>()(d.id);
    h = h * 31 + static_cast<size_t>(d.kind);
    // The added 1 keeps a title whose hash is 0 apart from no title.
    h = h * 31 + (d.customTitle ? std::hash<std::string>()(*d.customTitle) + 1 : 0);
    return h;
}
