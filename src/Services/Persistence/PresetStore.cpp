// The preset store: loading, publishing and saving the preset list.
#include "Services/Persistence/PresetStore.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/Platform.hpp"
#include "Services/Persistence/ConfigurationFile.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

// Keeps the preset list in memory and in step with its file. The constructor fills entries_ from
// the file or the defaults; after that each edit asks PresetCatalog for a complete new list and
// passes it to mutate, the one place that replaces entries_, emits the signal and saves. The
// static functions convert and store lists without touching an instance, and both reading and
// writing use entriesFromPayload to check the JSON.
const ConfigurationFile::Rule PresetStore::fileRule{"presets.corrupt-", "PresetStore", "presets"};

namespace {

void requireVersion(const nlohmann::json& payload) {
    if (!payload.is_object()) throw std::invalid_argument("payload is not an object");
    const auto it = payload.find("version");
    if (it == payload.end()) throw std::invalid_argument("missing version");
    // The JSON library holds large positive integers as unsigned, so the range is tested
    // separately: 9223372036854775807 passes and 9223372036854775808 throws. A value of 1.0 is a
    // float and throws too. The number itself is not compared with the 1 that filePayload writes.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
        throw std::invalid_argument("version is not an integer");
}

}  // namespace

std::string PresetStore::defaultFileURL() {
    return platform::paths::join(ProductIdentity::applicationSupportDirectory(), fileName);
}

std::shared_ptr<PresetStore> PresetStore::shared() {
    // The default path is worked out when the factory runs, not when it is passed in.
    return platform::sharedService<PresetStore>(
        [] { return std::make_shared<PresetStore>(defaultFileURL()); });
}

PresetStore::PresetStore(std::string fileURL, ConfigurationFile::Context context)
    : fileURL_(std::move(fileURL)), context_(std::move(context)) {
    // A stored empty list is still a value and stays empty; the defaults stand in only when load
    // returns none.
    entries_ = load(fileURL_, context_).value_or(PresetCatalog::defaults());
}

nlohmann::json PresetStore::filePayload(const std::vector<PresetDescriptor>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) list.push_back(e.toJSON());
    return {{"version", 1}, {"entries", std::move(list)}};
}

std::vector<PresetDescriptor> PresetStore::entriesFromPayload(const nlohmann::json& payload) {
    // Runs first because it also establishes that the payload is an object before "entries" is
    // looked up.
    requireVersion(payload);
    const auto it = payload.find("entries");
    if (it == payload.end() || !it->is_array()) throw std::invalid_argument("entries is not an array");
    std::vector<PresetDescriptor> out;
    out.reserve(it->size());
    for (const auto& e : *it) out.push_back(PresetDescriptor::fromJSON(e));
    return out;
}

std::optional<std::vector<PresetDescriptor>> PresetStore::load(const std::string& path,
                                                               const ConfigurationFile::Context& context) {
    std::vector<PresetDescriptor> entries;
    // The decoded list leaves through the captured variable, because read hands back the JSON and
    // not the entries.
    const auto json = ConfigurationFile::read(
        path, fileRule, [&](const nlohmann::json& j) { entries = entriesFromPayload(j); }, context);
    if (!json) return std::nullopt;
    return entries;
}

void PresetStore::save(const std::vector<PresetDescriptor>& entries, const std::string& path,
                       const ConfigurationFile::Context& context) {
    ConfigurationFile::write(
        filePayload(entries), path, fileRule, [](const nlohmann::json& j) { (void)entriesFromPayload(j); },
        context);
}

std::optional<std::string> PresetStore::backupCorruptFile(const std::string& path,
                                                          const ConfigurationFile::Context& context) {
    return ConfigurationFile::backupCorruptFile(path, fileRule, context);
}

std::vector<LayoutEngine::LayoutPreset> PresetStore::orderedKinds() const {
    std::vector<LayoutEngine::LayoutPreset> kinds;
    kinds.reserve(entries_.size());
    for (const auto& e : entries_) kinds.push_back(e.kind);
    return kinds;
}

std::vector<LayoutEngine::LayoutPreset> PresetStore::availableKinds() const {
    return PresetCatalog::availableKinds(entries_);
}

void PresetStore::add(LayoutEngine::LayoutPreset kind, const std::optional<std::string>& customTitle) {
    // The catalog builds a separate list from entries_, so mutate can still compare old with new.
    // The other edits follow the same pattern.
    mutate(PresetCatalog::appending(kind, customTitle, entries_));
}

void PresetStore::rename(const platform::Uuid& id, const std::optional<std::string>& title) {
    mutate(PresetCatalog::renaming(id, title, entries_));
}

void PresetStore::move(const platform::Uuid& id, long long index) {
    mutate(PresetCatalog::moving(id, index, entries_));
}

void PresetStore::remove(const platform::Uuid& id) {
    mutate(PresetCatalog::removing(id, entries_));
}

void PresetStore::resetToDefaults() {
    mutate(PresetCatalog::defaults());
}

void PresetStore::mutate(const std::vector<PresetDescriptor>& next) {
    // An edit that changes nothing neither emits nor writes. Otherwise entries_ is replaced before
    // the signal, so listeners see the new list. Saving comes last and takes entries_, not next:
    // if a listener edits the list during emit, the newest list is written. A failed save does not
    // roll back memory.
    if (next == entries_) return;
    entries_ = next;
    entriesChanged_.emit();
    save(entries_, fileURL_, context_);
}

}  // namespace quenvale
