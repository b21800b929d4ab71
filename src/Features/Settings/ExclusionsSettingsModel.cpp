// Listing, adding and offering excluded applications.
#include "Features/Settings/ExclusionsSettingsModel.hpp"

#include <algorithm>
#include <set>

#include "Core/Layout/LayoutTransactionOrchestrator.hpp"
#include "Core/Screen/ActiveScreenResolver.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Features/Settings/LocalizedOrder.hpp"
#include "Models/TextNormalization.hpp"
#include "Platform/Platform.hpp"
#include "Services/Accessibility/ForeignFocusTracker.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale {

// Lists the excluded applications, offers running ones to add and takes an identifier typed by
// hand. BlacklistManager holds the list itself; this model names and sorts its entries for
// display. Both ways of adding end in addExclusion, which passes the identifier to the manager and
// then asks for its windows to be unassigned on one screen. The system is reached through the
// collaborators, which live() binds to the shared services. The offered applications are a stored
// list, renewed when the add sheet opens or on a refresh.
ExclusionsSettingsModel::Collaborators ExclusionsSettingsModel::Collaborators::live() {
    Collaborators collaborators;
    collaborators.runningApplications = [] {
        auto* workspace = platform::current().workspace;
        return workspace ? workspace->runningApplications() : std::vector<platform::RunningApplication>{};
    };
    collaborators.unassignWindowsOnCommandTargetScreen = [](const std::string& bundleIdentifier) {
        // The settings window is in front: the screen is that of the window the user came from.
        auto& resolver = ActiveScreenResolver::shared();
        const platform::Point pointer = platform::current().screens->mouseLocation();
        std::optional<platform::Screen> screen;
        // Three attempts in order: the screen of the tracked foreign window, the screen found for
        // the pointer, then the resolver's interaction screen. If none gives a screen, no window
        // is unassigned.
        if (const auto window = ForeignFocusTracker::shared()->focusedWindow())
            screen = resolver.screen(*window);
        if (!screen) screen = resolver.screen(pointer);
        if (!screen) screen = resolver.interactionScreen(pointer);
        if (screen) LayoutTransactionOrchestrator::shared()->unassignWindows(bundleIdentifier, *screen);
    };
    collaborators.desktopKind = platform::current().desktopKind;
    return collaborators;
}

// BlacklistManager cannot be copied, so the model refers to the caller's object, which must
// outlive it.
ExclusionsSettingsModel::ExclusionsSettingsModel(BlacklistManager& blacklistManager,
                                                 const AppLanguageStore& language,
                                                 Collaborators collaborators)
    : blacklistManager_(blacklistManager), language_(language), collaborators_(std::move(collaborators)) {}

std::vector<ExclusionsSettingsModel::Entry> ExclusionsSettingsModel::sortedExcludedEntries() const {
    std::vector<Entry> entries;
    for (const auto& identifier : blacklistManager_.excludedBundleIdentifiers())
        entries.push_back({identifier, blacklistManager_.displayName(identifier)});
    // The set hands out identifiers in ascending order, and the stable sort keeps that order among
    // names that compare equal, so such entries do not swap places between calls.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return settings_order::localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
    });
    return entries;
}

void ExclusionsSettingsModel::openAddSheet() {
    refreshRunningApplications();
    manualBundleIdentifier_.clear();
    showingAddSheet_ = true;
}

void ExclusionsSettingsModel::refreshRunningApplications() {
    std::vector<platform::RunningApplication> offered;
    // Rows are told apart by their identifier, and an exclusion names an identifier: several processes
    // of one application (one per terminal window, say) are offered once.
    std::set<std::string> seen;
    if (collaborators_.runningApplications) {
        for (auto& application : collaborators_.runningApplications()) {
            // The insert must stay last: it runs only for a regular application with an
            // identifier, so a background process listed earlier cannot use up the identifier and
            // hide the regular one.
            if (application.activationPolicy == platform::ActivationPolicy::regular &&
                application.bundleIdentifier && seen.insert(*application.bundleIdentifier).second)
                offered.push_back(std::move(application));
        }
    }
    // A missing name is sorted as an empty one, not under the words applicationName shows for it.
    std::stable_sort(offered.begin(), offered.end(), [](const auto& a, const auto& b) {
        return settings_order::localizedCaseInsensitiveCompare(a.localizedName.value_or(""),
                                                               b.localizedName.value_or("")) < 0;
    });
    runningApplications_ = std::move(offered);
}

bool ExclusionsSettingsModel::canAdd(const platform::RunningApplication& application) const {
    return application.bundleIdentifier && !blacklistManager_.isBlacklisted(*application.bundleIdentifier);
}

void ExclusionsSettingsModel::addExclusion(const std::string& bundleIdentifier) {
    blacklistManager_.add(bundleIdentifier);
    // Also when the identifier was already there: its windows on this screen leave their zones.
    if (collaborators_.unassignWindowsOnCommandTargetScreen)
        collaborators_.unassignWindowsOnCommandTargetScreen(bundleIdentifier);
}

// Trims just as addManualBundleIdentifier does, so the two agree: a field holding only spaces
// cannot be added.
bool ExclusionsSettingsModel::canAddManualBundleIdentifier() const {
    return !text::trimmedWhitespaceAndNewlines(manualBundleIdentifier_).empty();
}

// "  org.mozilla.firefox " is added without its spaces. The field is cleared only after adding;
// blank input is left as typed.
void ExclusionsSettingsModel::addManualBundleIdentifier() {
    const std::string identifier = text::trimmedWhitespaceAndNewlines(manualBundleIdentifier_);
    if (identifier.empty()) return;
    addExclusion(identifier);
    manualBundleIdentifier_.clear();
}

// This method shares its name with the text namespace; `text::` still finds the namespace, since a
// name before :: is not looked up among functions.
std::string ExclusionsSettingsModel::text(const char* french, const char* english) const {
    return language_.text(french, english);
}

std::string ExclusionsSettingsModel::applicationName(const platform::RunningApplication& application) const {
    if (application.localizedName && !application.localizedName->empty()) return *application.localizedName;
    return text("Sans nom", "Unnamed");
}

// Only the hint differs by desktop; the typed text is handled the same way on each.
std::string ExclusionsSettingsModel::manualPlaceholder() const {
    // X11 applications are known by the class of their windows (WM_CLASS), as `xprop` shows it.
    if (collaborators_.desktopKind == platform::DesktopKind::x11)
        return text("Classe de fenêtre WM_CLASS (ex: XTerm)", "Window class, WM_CLASS (e.g. XTerm)");
    return text("Identifiant de bundle (ex: org.mozilla.firefox)",
                "Bundle identifier (e.g. org.mozilla.firefox)");
}

}  // namespace quenvale
