// Pure helpers that turn plain values into what the menu bar and its toasts show.
#pragma once

#include <cstdint>
#include <string>

namespace quenvale {

class MenuBarPresentation {
  public:
    MenuBarPresentation() = delete;

    // Tells the newest of several overlapping toasts from the older ones.
    struct ToastGenerationGate {
        int64_t current = 0;

        int64_t next() { return ++current; }
        bool isCurrent(int64_t generation) const { return generation == current; }
    };

    struct Toast {
        std::string text;
        std::string symbolName;  // a system symbol; the toast itself shows only the text
        friend bool operator==(const Toast&, const Toast&) = default;
    };

    // "Disposition automatique activée" / "Automatic layout on", and the same for off.
    static Toast autoLayoutToast(bool isEnabled, bool isEnglish);
};

}  // namespace quenvale
