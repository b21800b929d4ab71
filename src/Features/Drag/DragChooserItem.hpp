// A tile of the top-edge layout chooser: a preset, or a snap group of the screen.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Core/Layout/LayoutEngine.hpp"
#include "Core/Layout/LayoutTransactionOrchestrator.hpp"

namespace quenvale {

// Holds one chooser tile as one of two alternatives, a preset or a snap group with its own strings
// and preview zones. The static factories build the value, and asPreset() and asGroup() read it
// back. Two tiles are equal only when they hold the same alternative with equal contents.
struct DragChooserItem {
    struct Preset {
        LayoutEngine::LayoutPreset preset = LayoutEngine::LayoutPreset::twoColumns;
        friend bool operator==(const Preset&, const Preset&) = default;
    };
    struct Group {
        std::string id;
        std::string name;
        std::vector<LayoutTransactionOrchestrator::PreviewZone> previewZones;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::variant<Preset, Group> value;

    static DragChooserItem preset(LayoutEngine::LayoutPreset preset) { return {Preset{preset}}; }
    static DragChooserItem group(std::string id, std::string name,
                                 std::vector<LayoutTransactionOrchestrator::PreviewZone> previewZones) {
        return {Group{std::move(id), std::move(name), std::move(previewZones)}};
    }
    // Null when the tile holds the other alternative. The pointer refers into this item and must
    // not outlive it.
    const Preset* asPreset() const { return std::get_if<Preset>(&value); }
    const Group* asGroup() const { return std::get_if<Group>(&value); }
    friend bool operator==(const DragChooserItem&, const DragChooserItem&) = default;
};

}  // namespace quenvale
