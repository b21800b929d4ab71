// The user's preset list, published to the views and kept in "presets.json".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Layout/PresetCatalog.hpp"
#include "Platform/ChangeSignal.hpp"
#include "Services/Persistence/ConfigurationFile.hpp"

namespace quenvale {

// Main thread only. Memory is the truth once loaded; every effective change is written through.
class PresetStore {
  public:
    static constexpr const char* fileName = "presets.json";
    static const ConfigurationFile::Rule fileRule;

    // "presets.json" in the application folder.
    static std::string defaultFileURL();
    static std::shared_ptr<PresetStore> shared();

    // Loads the list from the file, or starts from the defaults without writing anything.
    explicit PresetStore(std::string fileURL,
                         ConfigurationFile::Context context = ConfigurationFile::Context::current());
    PresetStore(const PresetStore&) = delete;
    PresetStore& operator=(const PresetStore&) = delete;

    const std::vector<PresetDescriptor>& entries() const { return entries_; }
    // Emitted after every change of entries.
    platform::ChangeSignal& entriesChanged() { return entriesChanged_; }
    const std::string& fileURL() const { return fileURL_; }

    // The order of preset cycling.
    std::vector<LayoutEngine::LayoutPreset> orderedKinds() const;
    std::vector<LayoutEngine::LayoutPreset> availableKinds() const;

    void add(LayoutEngine::LayoutPreset kind, const std::optional<std::string>& customTitle = std::nullopt);
    void rename(const platform::Uuid& id, const std::optional<std::string>& title);
    void move(const platform::Uuid& id, long long index);
    void remove(const platform::Uuid& id);
    void resetToDefaults();

    // The list in a file, or none (a damaged file is set aside).
    static std::optional<std::vector<PresetDescriptor>> load(
        const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
    static void save(const std::vector<PresetDescriptor>& entries, const std::string& path,
                     const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
    static std::optional<std::string> backupCorruptFile(
        const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());

    // {"version": 1, "entries": [...]}; decoding throws on a payload that is not one.
    static nlohmann::json filePayload(const std::vector<PresetDescriptor>& entries);
    static std::vector<PresetDescriptor> entriesFromPayload(const nlohmann::json& payload);

  private:
    void mutate(const std::vector<PresetDescriptor>& next);

    std::string fileURL_;
    ConfigurationFile::Context context_;
    std::vector<PresetDescriptor> entries_;
    platform::ChangeSignal entriesChanged_;
};

}  // namespace quenvale
