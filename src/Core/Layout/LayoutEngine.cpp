// The zone vocabulary: raw values and titles.
#include "Core/Layout/LayoutEngine.hpp"

namespace quenvale {

namespace {

struct PresetNames {
    LayoutEngine::LayoutPreset preset;
    std::string_view raw, title, english, french;
};

constexpr PresetNames kPresets[] = {
    {LayoutEngine::LayoutPreset::twoColumns, "twoColumns", "Two Columns", "2 columns", "2 colonnes"},
    {LayoutEngine::LayoutPreset::threeColumns, "threeColumns", "Three Columns", "3 columns", "3 colonnes"},
    {LayoutEngine::LayoutPreset::topBottom, "topBottom", "Top + Bottom", "Top/Bottom", "Haut/Bas"},
    {LayoutEngine::LayoutPreset::mainStackRight, "mainStackRight", "Main + Stack Right", "Main right", "Principal droite"},
    {LayoutEngine::LayoutPreset::mainStackLeft, "mainStackLeft", "Main + Stack Left", "Main left", "Principal gauche"},
    {LayoutEngine::LayoutPreset::grid2x2, "grid2x2", "Grid 2x2", "2x2 grid", "Grille 2x2"},
    {LayoutEngine::LayoutPreset::fourColumns, "fourColumns", "Four Columns", "4 columns", "4 colonnes"},
    {LayoutEngine::LayoutPreset::mainCenter, "mainCenter", "Main Center", "Main center", "Principal centre"},
};

const PresetNames& names(LayoutEngine::LayoutPreset p) { return kPresets[static_cast<size_t>(p)]; }

constexpr std::string_view kDirections[] = {"left", "right", "top", "bottom", "center"};
constexpr std::string_view kTilingLayouts[] = {"tiles", "accordion"};
constexpr std::string_view kEdges[] = {"left", "right", "top", "bottom"};
constexpr std::string_view kEdgeTitles[] = {"Gauche", "Droite", "Haut", "Bas"};

template <typename Enum, size_t N>
std::optional<Enum> lookup(const std::string_view (&table)[N], std::string_view raw) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view LayoutEngine::rawValue(LayoutPreset preset) { return names(preset).raw; }

std::optional<LayoutEngine::LayoutPreset> LayoutEngine::layoutPreset(std::string_view raw) {
    for (const auto& n : kPresets) {
        if (n.raw == raw) return n.preset;
    }
    return std::nullopt;
}

std::string_view LayoutEngine::rawValue(Direction d) { return kDirections[static_cast<size_t>(d)]; }
std::optional<LayoutEngine::Direction> LayoutEngine::direction(std::string_view raw) {
    return lookup<Direction>(kDirections, raw);
}

std::string_view LayoutEngine::rawValue(AutoTilingLayout l) { return kTilingLayouts[static_cast<size_t>(l)]; }
std::optional<LayoutEngine::AutoTilingLayout> LayoutEngine::autoTilingLayout(std::string_view raw) {
    return lookup<AutoTilingLayout>(kTilingLayouts, raw);
}

std::string_view LayoutEngine::rawValue(DynamicSplitEdge e) { return kEdges[static_cast<size_t>(e)]; }
std::optional<LayoutEngine::DynamicSplitEdge> LayoutEngine::splitEdge(std::string_view raw) {
    return lookup<DynamicSplitEdge>(kEdges, raw);
}

std::string_view LayoutEngine::title(LayoutPreset preset) { return names(preset).title; }

std::string_view LayoutEngine::localizedTitle(LayoutPreset preset, bool isEnglish) {
    return isEnglish ? names(preset).english : names(preset).french;
}

std::string_view LayoutEngine::title(DynamicSplitEdge edge) { return kEdgeTitles[static_cast<size_t>(edge)]; }

LayoutEngine::DynamicSplitEdge LayoutEngine::opposite(DynamicSplitEdge edge) {
    switch (edge) {
        case DynamicSplitEdge::left: return DynamicSplitEdge::right;
        case DynamicSplitEdge::right: return DynamicSplitEdge::left;
        case DynamicSplitEdge::top: return DynamicSplitEdge::bottom;
        case DynamicSplitEdge::bottom: return DynamicSplitEdge::top;
    }
    return edge;
}

}  // namespace quenvale
