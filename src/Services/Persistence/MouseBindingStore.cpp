// The mouse configuration file.
#include "Services/Persistence/MouseBindingStore.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Services/Persistence/ProductIdentity.hpp"

namespace quenvale {

// Turns the mouse configuration into JSON and back, and leaves reading, writing and backing up the
// file to ConfigurationFile, with fileRule passed to each of those calls. Both directions go
// through fromJSON: save hands it over as a check on the JSON, load uses it to fill the result. A
// wrong shape is reported by throwing std::invalid_argument. Nothing is kept between calls, so
// path and context come from the caller each time.
const ConfigurationFile::Rule MouseBindingStore::fileRule{"mouse.corrupt-", "MouseBindingStore", "mouse"};

MouseBindingStore::Configuration MouseBindingStore::Configuration::defaultConfiguration() {
    return {false, MouseBinding::defaultBindings()};
}

nlohmann::json MouseBindingStore::Configuration::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& b : bindings) list.push_back(b.toJSON());
    // Braced pairs whose first element is a string become a JSON object, not an array of arrays.
    return {{"isEnabled", isEnabled}, {"bindings", std::move(list)}};
}

MouseBindingStore::Configuration MouseBindingStore::Configuration::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("configuration is not an object");
    const auto enabled = json.find("isEnabled");
    // The end() test must come first, since an end iterator cannot be dereferenced. A number such
    // as 1 is refused here, not read as true.
    if (enabled == json.end() || !enabled->is_boolean())
        throw std::invalid_argument("isEnabled is not a Boolean");
    const auto list = json.find("bindings");
    if (list == json.end() || !list->is_array()) throw std::invalid_argument("bindings is not an array");
    Configuration c{enabled->get<bool>(), {}};
    c.bindings.reserve(list->size());
    // An exception from one binding leaves the whole function, so a partial list is never
    // returned.
    for (const auto& b : *list) c.bindings.push_back(MouseBinding::fromJSON(b));
    return c;
}

std::string MouseBindingStore::defaultFileURL() {
    return platform::paths::join(ProductIdentity::applicationSupportDirectory(), fileName);
}

void MouseBindingStore::save(const Configuration& configuration, const std::string& path,
                             const ConfigurationFile::Context& context) {
    ConfigurationFile::write(
        configuration.toJSON(), path, fileRule,
        [](const nlohmann::json& j) { (void)Configuration::fromJSON(j); }, context);
}

std::optional<MouseBindingStore::Configuration> MouseBindingStore::load(
    const std::string& path, const ConfigurationFile::Context& context) {
    Configuration configuration;
    // The callback assigns only after fromJSON has returned, so a throw leaves configuration
    // untouched.
    const auto json = ConfigurationFile::read(
        path, fileRule, [&](const nlohmann::json& j) { configuration = Configuration::fromJSON(j); },
        context);
    if (!json) return std::nullopt;
    return configuration;
}

std::optional<std::string> MouseBindingStore::backupCorruptFile(const std::string& path,
                                                                const ConfigurationFile::Context& context) {
    return ConfigurationFile::backupCorruptFile(path, fileRule, context);
}

}  // namespace quenvale
