// The shortcut configuration file.
#include "Services/Persistence/ShortcutConfigStore.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Models/TextNormalization.hpp"
#include "Services/Logging/SnapLog.hpp"
#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

// Keeps a JSON file and the mirrored defaults keys in step, in both directions.
// restoreIntoDefaults copies the file's accepted entries into the defaults, and mirrorDefaults
// rewrites the file from the defaults or removes it. Between the two, entries travel as a KeyMap,
// which filePayload and keysFromPayload turn into and out of the file's JSON object, while
// ConfigurationFile does the reading and writing under fileRule. No state is kept here, so path
// and context come with each call. At start the restore has to come first: mirroring lost defaults
// would remove the very file they could be restored from.
const ConfigurationFile::Rule ShortcutConfigStore::fileRule{"shortcuts.corrupt-", "ShortcutConfigStore",
                                                            "shortcuts"};

namespace {

constexpr const char* kDragModifiersKey = "Quenvale.DragModifiers.v1";

// Both number forms are taken because the library keeps signed and unsigned integers apart: 5
// passes in either form, while -1 and 5.0 fail.
bool isUnsignedInteger(const nlohmann::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

bool hasModifierFlags(const nlohmann::json& definition) {
    const auto it = definition.find("modifierFlagsRawValue");
    return it != definition.end() && isUnsignedInteger(*it);
}

bool isKeyDefinition(const nlohmann::json& d) {
    if (!d.is_object() || !hasModifierFlags(d)) return false;
    const auto code = d.find("keyCode");
    // The sign is checked before the conversion, so a negative code cannot wrap into range. 65535
    // passes, 65536 does not.
    return code != d.end() && isUnsignedInteger(*code) && code->get<uint64_t>() <= 0xFFFF;
}

bool isDragDefinition(const nlohmann::json& d) {
    // Further members are not looked at, so a definition that also has a key code passes as well.
    return d.is_object() && hasModifierFlags(d);
}

bool isFormerDragModifierKey(const nlohmann::json& d) {
    static constexpr std::string_view kKeys[] = {"none", "shift", "control", "option", "command"};
    return d.is_string() &&
           std::find(std::begin(kKeys), std::end(kKeys), d.get<std::string>()) != std::end(kKeys);
}

template <typename Test>
bool allMembers(const nlohmann::json& map, Test test) {
    // Iterating a JSON object yields its member values, not its names. An empty map passes every
    // test, so a stored "{}" is valid.
    return std::all_of(map.begin(), map.end(), test);
}

}  // namespace

std::string ShortcutConfigStore::defaultFileURL() {
    return platform::paths::join(ProductIdentity::applicationSupportDirectory(), fileName);
}

nlohmann::json ShortcutConfigStore::filePayload(const KeyMap& keys) {
    // Made an object explicitly, since a default json value is null and keysFromPayload would
    // refuse that when there are no keys.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, bytes] : keys) {
        const std::string_view textBytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The library's dump throws by default on text that is not UTF-8, so one bad entry is
        // dropped here instead of spoiling the whole payload.
        if (!text::isValidUTF8(textBytes) || !text::isValidUTF8(key)) continue;
        // The stored JSON goes in as one string, not as nested JSON, so its exact bytes come back,
        // spacing and member order included.
        object[key] = std::string(textBytes);
    }
    return {{"version", 1}, {"keys", std::move(object)}};
}

ShortcutConfigStore::KeyMap ShortcutConfigStore::keysFromPayload(const nlohmann::json& payload) {
    if (!payload.is_object()) throw std::invalid_argument("payload is not an object");
    const auto version = payload.find("version");
    if (version == payload.end()) throw std::invalid_argument("missing version");
    // is_number_integer is also true for unsigned values, so the second test is what refuses those
    // beyond the int64_t range. A version of 1.0 is refused as a float.
    if (!version->is_number_integer() ||
        (version->is_number_unsigned() &&
         version->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
        throw std::invalid_argument("version is not an integer");
    const auto keys = payload.find("keys");
    if (keys == payload.end() || !keys->is_object()) throw std::invalid_argument("keys is not an object");
    KeyMap out;
    for (const auto& [key, value] : keys->items()) {
        // One value that is not text refuses the whole payload, whereas restoreIntoDefaults skips
        // a text of the wrong shape on its own.
        if (!value.is_string()) throw std::invalid_argument("value of " + key + " is not text");
        const auto& text = value.get_ref<const std::string&>();
        out[key] = platform::Bytes(text.begin(), text.end());
    }
    return out;
}

void ShortcutConfigStore::save(const KeyMap& keys, const std::string& path,
                               const ConfigurationFile::Context& context) {
    // The callback gives ConfigurationFile the same rules that reading applies. Its result is
    // dropped, since only a throw matters.
    ConfigurationFile::write(
        filePayload(keys), path, fileRule, [](const nlohmann::json& j) { (void)keysFromPayload(j); },
        context);
}

std::optional<ShortcutConfigStore::KeyMap> ShortcutConfigStore::load(
    const std::string& path, const ConfigurationFile::Context& context) {
    KeyMap keys;
    // The callback fills `keys` as a side effect. keysFromPayload throws before the assignment, so
    // a refused payload leaves no partial map.
    const auto json = ConfigurationFile::read(
        path, fileRule, [&](const nlohmann::json& j) { keys = keysFromPayload(j); }, context);
    if (!json) return std::nullopt;
    return keys;
}

std::optional<std::string> ShortcutConfigStore::backupCorruptFile(const std::string& path,
                                                                  const ConfigurationFile::Context& context) {
    return ConfigurationFile::backupCorruptFile(path, fileRule, context);
}

bool ShortcutConfigStore::isValidStoredMap(const std::string& key, const platform::Bytes& bytes) {
    nlohmann::json map;
    try {
        map = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!map.is_object()) return false;
    // The whole map must have one form. {"a": "shift", "b": "none"} passes, but a map mixing such
    // words with modifier objects fails both tests.
    if (key == kDragModifiersKey)
        return allMembers(map, isDragDefinition) || allMembers(map, isFormerDragModifierKey);
    return allMembers(map, isKeyDefinition);
}

namespace {

// What the file mirrors of the defaults: the mirrored keys that hold data.
ShortcutConfigStore::KeyMap mirroredKeys(const platform::UserDefaults& defaults) {
    ShortcutConfigStore::KeyMap keys;
    for (const char* key : ShortcutConfigStore::configDefaultsKeys) {
        if (auto data = defaults.data(key)) keys[key] = std::move(*data);
    }
    return keys;
}

}  // namespace

int ShortcutConfigStore::restoreIntoDefaults(platform::UserDefaults& defaults, const std::string& path,
                                             const ConfigurationFile::Context& context, bool* inStep) {
    // Cleared before the first return, so the caller reads a definite answer on every path.
    if (inStep) *inStep = false;
    // Read once: a steady start finds the very text the defaults would be written as, with nothing in
    // it to parse or take; its mode is made sure of as a write of the same text would.
    const auto current = ConfigurationFile::readBytes(path, fileRule, context);
    if (!current) return 0;
    // Built the way mirrorDefaults builds it, so equal text means a rewrite would change nothing.
    // A file with the same entries but other spacing takes the longer path below.
    const auto payload = filePayload(mirroredKeys(defaults));
    if (std::string_view(reinterpret_cast<const char*>(current->data()), current->size()) ==
        ConfigurationFile::encodedText(payload)) {
        (void)context.files->setPermissions(path, 0600);
        if (inStep) *inStep = true;
        return static_cast<int>(payload.at("keys").size());
    }
    KeyMap keys;
    if (!ConfigurationFile::decode(
            path, *current, fileRule, [&](const nlohmann::json& j) { keys = keysFromPayload(j); }, context))
        return 0;
    int written = 0;
    for (const auto& [key, bytes] : keys) {
        const bool mirrored =
            std::find_if(configDefaultsKeys.begin(), configDefaultsKeys.end(),
                         [&](const char* k) { return key == k; }) != configDefaultsKeys.end();
        // A value the defaults already hold is neither parsed nor stored again (a steady start holds them
        // all); loading the maps judges it as it judges any stored value.
        const bool alreadyHeld = mirrored && defaults.data(key) == bytes;
        // An unknown key is settled first, so its value is never parsed. The shape is tested only
        // for a mirrored key whose value would be written.
        const char* reason = !mirrored                                       ? "unknown_key"
                             : !alreadyHeld && !isValidStoredMap(key, bytes) ? "invalid_value"
                                                                             : nullptr;
        if (reason) {
            SnapLog(fileRule.logCategory,
                    std::string("shortcuts.load_ignored key=") + key + " reason=" + reason,
                    SessionLogLevel::warn);
            continue;
        }
        if (!alreadyHeld) defaults.set(key, bytes);
        // Counts held values too. With one entry already held, one new and one malformed, the
        // result is 2 after a single write to the defaults.
        ++written;
    }
    return written;
}

void ShortcutConfigStore::mirrorDefaults(const platform::UserDefaults& defaults, const std::string& path,
                                         const ConfigurationFile::Context& context) {
    const KeyMap keys = mirroredKeys(defaults);
    if (!keys.empty()) {
        save(keys, path, context);
        return;
    }
    // A file that is already absent is the wanted outcome, so it gives no removal warning.
    if (!context.files->exists(path)) return;
    if (const auto ec = context.files->removeItem(path)) {
        SnapLog(fileRule.logCategory, "shortcuts.file_remove_failed error=" + ec.message(),
                SessionLogLevel::warn);
    }
}

}  // namespace quenvale
