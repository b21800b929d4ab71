// The user's ordered list of layout presets: its entries, the pure list operations, and cycling.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/LayoutEngine.hpp"
#include "Platform/Uuid.hpp"

namespace quenvale {

// One entry of the list: which preset it offers and under which title.
struct PresetDescriptor {
    platform::Uuid id;
    LayoutEngine::LayoutPreset kind = LayoutEngine::LayoutPreset::twoColumns;
    std::optional<std::string> customTitle;

    // The custom title when set and not empty, else the preset's short title in that language.
    std::string title(bool isEnglish) const;

    friend bool operator==(const PresetDescriptor&, const PresetDescriptor&) = default;

    // {"id": "<UUID>", "kind": "<raw>", "customTitle": "..."}; the title only when set.
    nlohmann::json toJSON() const;
    // Throws std::exception on a missing or malformed id, or a kind outside the eight presets.
    static PresetDescriptor fromJSON(const nlohmann::json& json);
};

// Every operation returns a new list and leaves its input alone. Lists built only through these
// operations hold each kind at most once; a list read from a file may not, and is not repaired.
class PresetCatalog {
  public:
    PresetCatalog() = delete;

    // One entry per preset in declaration order, with fresh ids and no titles.
    static std::vector<PresetDescriptor> defaults();
    // A new entry at the end, unless the kind is listed already.
    static std::vector<PresetDescriptor> appending(LayoutEngine::LayoutPreset kind,
                                                   const std::optional<std::string>& customTitle,
                                                   const std::vector<PresetDescriptor>& list);
    // A blank or absent title clears the custom title.
    static std::vector<PresetDescriptor> renaming(const platform::Uuid& id,
                                                  const std::optional<std::string>& title,
                                                  const std::vector<PresetDescriptor>& list);
    static std::vector<PresetDescriptor> removing(const platform::Uuid& id,
                                                  const std::vector<PresetDescriptor>& list);
    // The index counts in the list without the moved entry, clamped into it.
    static std::vector<PresetDescriptor> moving(const platform::Uuid& id, long long index,
                                                const std::vector<PresetDescriptor>& list);
    // The presets no entry uses, in declaration order.
    static std::vector<LayoutEngine::LayoutPreset> availableKinds(const std::vector<PresetDescriptor>& list);
};

class PresetCycleStepper {
  public:
    PresetCycleStepper() = delete;

    // The neighbour of `current` in `order`, wrapping around; without a current preset (or one not in
    // the order) the first going forward and the last going backward; none for an empty order.
    static std::optional<LayoutEngine::LayoutPreset> next(
        std::optional<LayoutEngine::LayoutPreset> current,
        const std::vector<LayoutEngine::LayoutPreset>& order, bool forward);
};

}  // namespace quenvale

template <>
struct std::hash<quenvale::PresetDescriptor> {
    size_t operator()(const quenvale::PresetDescriptor& d) const;
};
