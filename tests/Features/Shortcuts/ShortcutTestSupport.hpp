// A simulated platform for the shortcut tests: in-memory standard defaults, a temporary application
// folder for "shortcuts.json", the US keyboard layout, and readers of the log lines and incidents.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Features/Shortcuts/ShortcutManager.hpp"
#include "Services/Logging/RuntimeNotifications.hpp"
#include "Services/Logging/SessionFileLogger.hpp"
#include "Services/Persistence/ShortcutConfigStore.hpp"
#include "Support/SimPlatform.hpp"

namespace quenvale::testing {

using SM = ShortcutManager;
using Def = ShortcutManager::ShortcutDefinition;
using DragDef = ShortcutManager::DragModifierDefinition;
using Dir = LayoutEngine::Direction;
using EA = ShortcutManager::EditingAction;
using WA = ShortcutManager::WorkspaceAction;
using GA = ShortcutManager::GlobalAction;
using Role = ShortcutManager::DragModifierRole;

// Gives the shortcut tests a fixture around a simulated platform, plus the modifier masks, a key
// event builder and failure printers. A test prepares stored state with storeText or writeFile,
// then builds a manager on the defaults, and reads the outcome back from the defaults, the file,
// the log or the collected incidents. The masks are four neighbouring bits, 17 to 20, which may be
// combined freely with |.
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kOption = 0x80000;
inline constexpr uint64_t kCommand = 0x100000;

class ShortcutTest : public ::testing::Test {
  protected:
    // Subscribes before the members of a derived fixture are built, so incidents posted while its
    // manager is constructed are collected too.
    ShortcutTest() {
        incidentObservation_ = platform::ScopedObservation(
            sim_.notifications,
            sim_.notifications.addObserver(
                NotificationName::runtimeIncidentDidChange, nullptr, platform::Delivery::postingThread,
                [this](const platform::Notification& n) {
                    // A notification that carries no snapshot is skipped, so incidents_ counts
                    // snapshots rather than notifications.
                    if (auto* s = n.value<RuntimeIncidentSnapshot>(NotificationName::valueKey))
                        incidents_.push_back(*s);
                }));
    }

    // A manager on the standard defaults, the one that mirrors its maps into the file.
    std::unique_ptr<ShortcutManager> makeManager() { return std::make_unique<ShortcutManager>(defaults()); }

    platform::UserDefaults& defaults() { return sim_.defaults; }
    platform::sim::SimDesktop& desktop() { return sim_.desktop; }

    std::string storedText(platform::UserDefaults& d, const std::string& key) const {
        const auto data = d.data(key);
        return data ? std::string(data->begin(), data->end()) : std::string("<none>");
    }
    // Writes the bytes unchecked, so a test can also store text that is not valid JSON.
    void storeText(platform::UserDefaults& d, const std::string& key, const std::string& text) {
        d.set(key, platform::Bytes(text.begin(), text.end()));
    }
    nlohmann::json storedJSON(platform::UserDefaults& d, const std::string& key) const {
        return nlohmann::json::parse(storedText(d, key));
    }

    std::string filePath() const { return ShortcutConfigStore::defaultFileURL(); }
    bool fileExists() const { return sim_.files->exists(filePath()); }
    // The "keys" member of the file, each value parsed back into JSON.
    nlohmann::json fileKeys() const {
        platform::Bytes bytes;
        // False is the successful answer of readFile here.
        EXPECT_FALSE(sim_.files->readFile(filePath(), bytes));
        const auto payload = nlohmann::json::parse(bytes.begin(), bytes.end());
        EXPECT_EQ(payload.at("version"), 1);
        nlohmann::json out = nlohmann::json::object();
        // The values are JSON packed inside JSON strings, so each one is parsed a second time
        // before tests can compare its structure.
        for (const auto& [key, text] : payload.at("keys").items())
            out[key] = nlohmann::json::parse(text.get<std::string>());
        return out;
    }
    void writeFile(const nlohmann::json& keys) {
        ShortcutConfigStore::KeyMap map;
        for (const auto& [key, value] : keys.items()) {
            // A string value is written as it stands, an object as its dumped text. The string
            // "{bad" therefore lands as {bad, which lets a test plant broken content, while a
            // string meant as JSON must bring its own quotes.
            const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            map[key] = platform::Bytes(text.begin(), text.end());
        }
        ShortcutConfigStore::save(map, filePath());
    }

    // The session log entries that contain `needle`.
    std::vector<std::string> logLinesWith(const std::string& needle) const {
        const std::string tail =
            SessionFileLogger::shared()->recentLogTail(SessionFileLogger::recentLineCapacity);
        std::vector<std::string> out;
        size_t start = 0;
        while (start < tail.size()) {
            size_t end = tail.find('\n', start);
            // The last line may lack a line break; it then ends at the end of the text, and start
            // moves past the size, which ends the loop.
            if (end == std::string::npos) end = tail.size();
            const std::string line = tail.substr(start, end - start);
            // An entry begins with "[", so further lines of a multi-line entry are left out even
            // when they contain the text.
            if (line.starts_with("[") && line.find(needle) != std::string::npos) out.push_back(line);
            start = end + 1;
        }
        return out;
    }
    // Calls settle() before handing out the list, so tests should read incidents through here
    // rather than from incidents_. The reference stays tied to the fixture and sees later
    // additions.
    const std::vector<RuntimeIncidentSnapshot>& incidents() {
        sim_.settle();
        return incidents_;
    }

    // The order of these three members matters. The observation is declared last and so destroyed
    // first, before the list its callback writes to and the platform whose notifications it refers
    // to.
    SimPlatform sim_;
    std::vector<RuntimeIncidentSnapshot> incidents_;
    platform::ScopedObservation incidentObservation_;
};

inline platform::Event keyDown(uint16_t keyCode, uint64_t flags) {
    platform::Event e;
    e.type = platform::EventType::keyDown;
    e.keyCode = keyCode;
    e.modifierFlags = flags;
    return e;
}

}  // namespace quenvale::testing

namespace quenvale {
// Readable failures for definitions.
inline void PrintTo(const ShortcutManager::ShortcutDefinition& d, std::ostream* os) {
    *os << "{keyCode " << d.keyCode << ", flags 0x" << std::hex << d.modifierFlagsRawValue << std::dec << "}";
}
// Has to stay in the namespace of the printed type, where GoogleTest finds it by
// argument-dependent lookup. The closing std::dec matters because std::hex would otherwise stick
// to the stream and change later numbers in the message.
inline void PrintTo(const ShortcutManager::DragModifierDefinition& d, std::ostream* os) {
    *os << "{flags 0x" << std::hex << d.modifierFlagsRawValue << std::dec << "}";
}
}  // namespace quenvale
