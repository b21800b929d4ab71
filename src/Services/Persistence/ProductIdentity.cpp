// The application folder and the defaults-key form.
#include "Services/Persistence/ProductIdentity.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/Platform.hpp"

namespace quenvale {

namespace {

// Builds folder paths from an environment, which the overloads without a parameter obtain through
// withCurrentEnvironment: the installed platform's if there is one, otherwise a temporary
// ProcessEnvironment. That temporary lives only until the callback returns, so the callback must
// return a finished string and keep no reference to it. Both product folders are joined to the
// same base, which keeps them side by side.
template <typename Use>
std::string withCurrentEnvironment(Use use) {
    if (platform::hasCurrent() && platform::current().environment)
        return use(*platform::current().environment);
    return use(platform::ProcessEnvironment());
}

}  // namespace

std::string ProductIdentity::applicationSupportBase(const platform::Environment& environment) {
    const auto directories = platform::paths::applicationSupportDirectories(environment);
    // The first directory listed wins; the path under the home folder is used only when the list
    // is empty.
    if (!directories.empty()) return directories.front();
    return platform::paths::join(platform::paths::homeDirectory(environment), "Library/Application Support");
}

std::string ProductIdentity::applicationSupportDirectory(const platform::Environment& environment) {
    return platform::paths::join(applicationSupportBase(environment), "Quenvale");
}

std::string ProductIdentity::applicationSupportDirectory() {
    return withCurrentEnvironment(
        [](const platform::Environment& env) { return applicationSupportDirectory(env); });
}

std::string ProductIdentity::previousApplicationSupportDirectory(const platform::Environment& environment) {
    return platform::paths::join(applicationSupportBase(environment), "Corvastine");
}

std::string ProductIdentity::previousApplicationSupportDirectory() {
    return withCurrentEnvironment(
        [](const platform::Environment& env) { return previousApplicationSupportDirectory(env); });
}

std::string ProductIdentity::defaultsKey(std::string_view name) {
    // The prefix already ends in a dot, so name is passed without a leading one.
    std::string key = "Quenvale.";
    key += name;
    return key;
}

}  // namespace quenvale
