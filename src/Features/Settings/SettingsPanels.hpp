// What the settings window needs of the desktop's file panels, pasteboard and browser, handed in as
// functions so the models run without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quenvale {

struct SettingsPanels {
    struct SaveRequest {
        std::string suggestedFileName;
        std::string fileExtension;  // "json", "txt"
    };
    struct OpenResult {
        bool confirmed = false;
        std::optional<std::string> path;  // may be missing even when confirmed
    };

    // Modal: returns once the panel closed; none when cancelled or no location was given.
    std::function<std::optional<std::string>(const SaveRequest&)> runSavePanel;
    // Modal open panel for one file of the extension.
    std::function<OpenResult(const std::string& fileExtension)> runOpenPanel;
    // Non-blocking: the completion runs later on the main thread with the chosen location, or none.
    std::function<void(const SaveRequest&, std::function<void(std::optional<std::string>)>)> beginSavePanel;
    // Replaces the pasteboard's contents with plain text.
    std::function<void(const std::string&)> setPasteboardText;
    std::function<bool(const std::string&)> openURL;
};

}  // namespace quenvale
