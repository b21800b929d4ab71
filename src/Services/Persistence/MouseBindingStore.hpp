// "mouse.json": whether mouse bindings are on, and the bindings themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Input/MouseBinding.hpp"
#include "Services/Persistence/ConfigurationFile.hpp"

namespace quenvale {

class MouseBindingStore {
  public:
    MouseBindingStore() = delete;

    struct Configuration {
        bool isEnabled = false;
        std::vector<MouseBinding> bindings;

        // Switched off, with the default bindings.
        static Configuration defaultConfiguration();
        friend bool operator==(const Configuration&, const Configuration&) = default;

        // {"bindings": [...], "isEnabled": false}; both required when decoding, which throws otherwise.
        nlohmann::json toJSON() const;
        static Configuration fromJSON(const nlohmann::json& json);
    };

    static constexpr const char* fileName = "mouse.json";
    static const ConfigurationFile::Rule fileRule;

    static std::string defaultFileURL();
    static void save(const Configuration& configuration, const std::string& path,
                     const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
    // The stored values as they are, or none (missing file; a damaged one is set aside).
    static std::optional<Configuration> load(
        const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
    static std::optional<std::string> backupCorruptFile(
        const std::string& path,
        const ConfigurationFile::Context& context = ConfigurationFile::Context::current());
};

}  // namespace quenvale
