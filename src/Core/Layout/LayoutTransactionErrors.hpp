// What a layout transaction throws when it cannot be carried out: a window it cannot move, or the calling
// task cancelled between two moves.
#pragma once

#include <stdexcept>
#include <string>

#include "Models/WindowID.hpp"
#include "Platform/Geometry.hpp"

namespace quenvale {

// A command's window has no element, or cannot be moved where the command sends it, and the transaction
// does not tolerate it.
class LayoutTransactionOrchestratorError : public std::runtime_error {
  public:
    enum class Kind { windowElementNotFound };

    static LayoutTransactionOrchestratorError windowElementNotFound(const WindowID& windowID);
    // The window is there but did not take `target`: its move failed, or it cannot lie within it. The
    // message names the refusal.
    static LayoutTransactionOrchestratorError windowElementNotFound(const WindowID& windowID,
                                                                    const platform::Rect& target);

    Kind kind() const { return kind_; }
    const WindowID& windowID() const { return windowID_; }

  private:
    LayoutTransactionOrchestratorError(Kind kind, WindowID windowID, const std::string& message)
        : std::runtime_error(message), kind_(kind), windowID_(std::move(windowID)) {}

    Kind kind_;
    WindowID windowID_;
};

// The calling task was cancelled between two window moves; the transaction has been rolled back.
class LayoutTransactionCancelled : public std::runtime_error {
  public:
    LayoutTransactionCancelled() : std::runtime_error("layout transaction cancelled") {}
};

}  // namespace quenvale
