// The entry points every subsystem logs and records incidents through.
#pragma once

#include <initializer_list>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "Services/Logging/SessionFileLogger.hpp"

namespace quenvale {

// Hands one line to the current platform's session log; the caller's file, function and line are taken
// from the call site. Builds the message on the caller's thread; never fails, and does nothing when no
// platform is installed. Call it on the main thread, like every use of the shared services; a thread of
// its own hands its lines to the main queue, or calls log() on a logger it holds (that is thread-safe).
//     SnapLog("DragMonitor", "drag.began pid=" + std::to_string(pid), SessionLogLevel::debug);
void SnapLog(std::string_view category, std::string message, SessionLogLevel level,
             std::source_location caller = std::source_location::current());

// The same with the message built by a function, called once at the call:
//     SnapLog("HUD", [&] { return describe(zones); }, SessionLogLevel::debug);
template <typename MakeMessage>
requires std::is_invocable_r_v<std::string, MakeMessage&>
void SnapLog(std::string_view category, MakeMessage&& makeMessage, SessionLogLevel level,
             std::source_location caller = std::source_location::current()) {
    SnapLog(category, std::string(makeMessage()), level, caller);
}

// A line that what other clients do may repeat without bound (their windows coming and going): past ten of
// a second from the call site, the rest of that second fold into one line with their count
// (SessionFileLogger::logFolding).
//     SnapLogFolding("AppObserver", "Fenêtre apparue windowID=" + id, SessionLogLevel::info);
void SnapLogFolding(std::string_view category, std::string message, SessionLogLevel level,
                    std::source_location caller = std::source_location::current());

// A failure that leaves the user without a feature (the socket not listening, settings not saved, a file
// set aside): a WARN line in the session log and, once per cause and run, one line on standard error.
//     SnapFailure("Automation", "socket.not_listening", "ipc.not_listening ...", "quenvale: ...");
void SnapFailure(std::string_view category, std::string_view cause, std::string message,
                 std::string_view consoleLine, std::source_location caller = std::source_location::current());

// Records an incident in the current platform's session log before returning:
//     SnapIncident("LayoutStorage", "Settings decode failed", "fallback.persistence.settings.decode_failed",
//                  {"defaultsKey=" + key});
// Without a key (or with an empty one) the key is made from the category and the summary.
void SnapIncident(std::string_view category, std::string_view summary,
                  std::optional<std::string_view> incidentKey = std::nullopt,
                  std::initializer_list<std::string_view> details = {},
                  std::source_location caller = std::source_location::current());
// Details without a key: SnapIncident("App", "No active screen", {"screens=0"}).
void SnapIncident(std::string_view category, std::string_view summary,
                  std::initializer_list<std::string_view> details,
                  std::source_location caller = std::source_location::current());
// Details built at run time.
void SnapIncident(std::string_view category, std::string_view summary,
                  std::optional<std::string_view> incidentKey, std::span<const std::string> details,
                  std::source_location caller = std::source_location::current());

}  // namespace quenvale
