// The command table and the argument validators of the automation interface.
#include "Services/IPC/AutomationCommandParser.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "Models/TextNormalization.hpp"
#include "Services/IPC/AutomationRequest.hpp"

namespace quenvale {

namespace automation_parsing {

using Arguments = AutomationCommandParser::Arguments;
using Parser = AutomationCommandParser;

// Turns one request line into a typed command or an error object. parse checks the text, decodes
// the request and compares the version, then parseCommand finds the command's row in a table,
// checks the argument names and calls the row's reader. The readers fetch each argument through
// the validators below, which leave by throwing ParseFailure; parse catches it and returns it with
// the command name. This helper is the common way out for bad arguments, and being noreturn it
// lets callers dereference an optional right after the check.
[[noreturn]] void failInvalidArgs(std::string message, std::optional<std::string> hint = std::nullopt) {
    throw Parser::ParseFailure(AutomationError::invalidArgs(std::move(message), std::move(hint)));
}

// Null means the name is absent, which differs from a member that is present with a JSON null. The
// pointer leads into args and is valid only as long as args is.
const JSONValue* findArgument(const Arguments& args, std::string_view name) {
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &it->second;
}

// Compares exactly, case included: "Left" does not match "left". The scan is linear, which is fine
// for tables of a few entries.
template <typename Enum, size_t N>
std::optional<Enum> enumFromRaw(const std::array<std::pair<Enum, std::string_view>, N>& table,
                                std::string_view raw) {
    for (const auto& [value, text] : table)
        if (text == raw) return value;
    return std::nullopt;
}

// The member as a string, when it is one.
std::optional<std::string> stringArgument(const Arguments& args, std::string_view name) {
    const auto* value = findArgument(args, name);
    // An absent member and one of another type both come back empty, so callers of this helper
    // cannot tell them apart. Use optionalString where the difference matters.
    return value ? value->stringValue() : std::nullopt;
}

std::string joinedRawValues(auto const& table, std::string_view separator) {
    std::string out;
    for (const auto& [value, text] : table) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

// Built from allPresets, so the error hint follows the engine's list without a second copy to
// maintain.
std::string presetRawValues() {
    std::string out;
    for (const auto preset : LayoutEngine::allPresets) {
        if (!out.empty()) out += '|';
        out += LayoutEngine::rawValue(preset);
    }
    return out;
}

// Trims Unicode white space; the ICU pass runs only when an end is not plain ASCII.
std::string_view trimmedASCII(std::string_view line) {
    // Covers the space and the control characters from tab to carriage return. Bytes of a
    // multi-byte UTF-8 character fail both tests, whether char is signed or not, so no character
    // is cut in half.
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!line.empty() && isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    // The view still points into the caller's line; nothing is copied.
    return line;
}

// Ties a command name to the argument names it accepts and to the function that reads them. A
// reader may assume that the names were already checked, but has to validate the values itself.
struct CommandRow {
    std::string_view name;
    std::set<std::string, std::less<>> allowed;  // empty: the command takes no arguments
    std::function<AutomationCommand(const Arguments&)> read;
};

// Built on the first call and shared afterwards. A new command needs a row here with each of its
// argument names, as a name missing from the set is refused before the reader runs.
const std::vector<CommandRow>& commandTable() {
    using C = AutomationCommand;
    static const std::vector<CommandRow> rows{
        {"ping", {}, [](const Arguments&) { return C{C::Ping{}}; }},
        {"list-screens", {}, [](const Arguments&) { return C{C::ListScreens{}}; }},
        {"list-spaces", {}, [](const Arguments&) { return C{C::ListSpaces{}}; }},
        {"list-presets", {}, [](const Arguments&) { return C{C::ListPresets{}}; }},
        {"rebalance", {}, [](const Arguments&) { return C{C::Rebalance{}}; }},
        {"list-workspaces",
         {"screen"},
         [](const Arguments& a) { return C{C::ListWorkspaces{Parser::optionalString(a, "screen")}}; }},
        {"list-windows",
         {"screen", "workspace"},
         [](const Arguments& a) {
             // Arguments are read one after another, and the first bad one ends the reading. If
             // both are empty strings, the error names 'screen'.
             auto screen = Parser::optionalString(a, "screen");
             return C{C::ListWindows{std::move(screen), Parser::optionalString(a, "workspace")}};
         }},
        {"get-state",
         {"screen"},
         [](const Arguments& a) { return C{C::GetState{Parser::optionalString(a, "screen")}}; }},
        {"focus",
         {"direction", "window"},
         [](const Arguments& a) {
             // The required argument is read before the optional one, so a request that lacks a
             // direction and has a bad window reports the direction.
             const auto direction = Parser::requiredDirection(a);
             return C{C::Focus{direction, Parser::optionalString(a, "window")}};
         }},
        {"move",
         {"direction", "window"},
         [](const Arguments& a) {
             const auto direction = Parser::requiredDirection(a);
             return C{C::Move{direction, Parser::optionalString(a, "window")}};
         }},
        {"resize",
         {"action", "step", "window"},
         [](const Arguments& a) {
             const auto action = Parser::requiredResizeAction(a);
             const auto step = Parser::optionalStep(a);
             return C{C::Resize{action, step, Parser::optionalString(a, "window")}};
         }},
        {"layout",
         {"preset", "screen"},
         [](const Arguments& a) {
             const auto preset = Parser::requiredPreset(a);
             return C{C::Layout{preset, Parser::optionalString(a, "screen")}};
         }},
        {"cycle-preset",
         {"direction", "screen"},
         [](const Arguments& a) {
             const auto direction = Parser::requiredCycleDirection(a);
             return C{C::CyclePreset{direction, Parser::optionalString(a, "screen")}};
         }},
        {"workspace",
         {"workspace", "screen"},
         [](const Arguments& a) {
             auto workspace = Parser::requiredString(a, "workspace");
             return C{C::ActivateWorkspace{std::move(workspace), Parser::optionalString(a, "screen")}};
         }},
        {"move-node-to-workspace",
         {"workspace", "window", "follow"},
         [](const Arguments& a) {
             auto workspace = Parser::requiredString(a, "workspace");
             auto window = Parser::optionalString(a, "window");
             // Only an absent "follow" becomes true; a value that is not a boolean has already
             // failed inside optionalBool.
             const bool follow = Parser::optionalBool(a, "follow").value_or(true);
             return C{C::MoveNodeToWorkspace{std::move(workspace), std::move(window), follow}};
         }},
        {"toggle-auto-tiling",
         {"enabled", "screen"},
         [](const Arguments& a) {
             // Left as an optional on purpose: absent means switch the current state, which
             // neither true nor false could express.
             const auto enabled = Parser::optionalBool(a, "enabled");
             return C{C::ToggleAutoTiling{enabled, Parser::optionalString(a, "screen")}};
         }},
        {"float",
         {"window"},
         [](const Arguments& a) {
             return C{C::SetFloating{true, Parser::optionalString(a, "window")}};
         }},
        {"tile",
         {"window"},
         [](const Arguments& a) {
             return C{C::SetFloating{false, Parser::optionalString(a, "window")}};
         }},
        {"layout-mode",
         {"mode", "screen"},
         [](const Arguments& a) {
             const auto mode = Parser::requiredLayoutMode(a);
             return C{C::SetLayoutMode{mode, Parser::optionalString(a, "screen")}};
         }},
        {"subscribe",
         {"events"},
         [](const Arguments& a) { return C{C::Subscribe{Parser::parseSubscriptions(a)}}; }},
    };
    return rows;
}

}  // namespace automation_parsing

// The checks go from the raw bytes to the meaning, and the first that fails decides the error.
// Failures before the request is decoded carry neither version nor command name, because neither
// is known yet; later ones carry both.
AutomationParseOutcome AutomationCommandParser::parse(std::string_view line) {
    using Failure = AutomationParseOutcome::Failure;
    // Comes first because the steps after it treat the line as text.
    if (!text::isValidUTF8(line)) {
        return {
            Failure{std::nullopt, std::nullopt, AutomationError::badRequest("Request is not valid UTF-8")}};
    }
    std::string_view trimmed = automation_parsing::trimmedASCII(line);
    std::string unicodeTrimmed;
    // A byte of 0x80 or more at an end may belong to a Unicode space. A no-break space before the
    // opening brace, bytes C2 A0, survives the ASCII trim and leads here, while a plain request
    // skips the extra pass and its copy.
    if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) >= 0x80 ||
                             static_cast<unsigned char>(trimmed.back()) >= 0x80)) {
        unicodeTrimmed = text::trimmedWhitespaceAndNewlines(trimmed);
        // From here trimmed points into unicodeTrimmed, which is declared outside the block so
        // that it lives until the request is decoded.
        trimmed = unicodeTrimmed;
    }
    // Tested after both passes, so a line made up of white space alone counts as empty and not as
    // malformed JSON.
    if (trimmed.empty()) {
        return {Failure{std::nullopt, std::nullopt, AutomationError::badRequest("Empty request line")}};
    }
    const auto request = AutomationRequest::decode(trimmed);
    if (!request) {
        return {Failure{std::nullopt, std::nullopt, AutomationError::badRequest("Malformed JSON request")}};
    }
    // Compared before the command is looked at, since another version may have other commands or
    // arguments. The failure returns the client's version number, not this one's.
    if (request->api != AutomationRequest::apiVersion) {
        return {Failure{request->api, request->cmd, AutomationError::unsupportedApi(request->api)}};
    }
    try {
        auto command = parseCommand(request->cmd, request->arguments());
        return {
            AutomationParseOutcome::Command{AutomationRequest::apiVersion, request->cmd, std::move(command)}};
    } catch (const ParseFailure& failure) {
        return {Failure{AutomationRequest::apiVersion, request->cmd, failure.error}};
    } catch (...) {
        // Anything other than a ParseFailure, such as a failed allocation, becomes a fixed
        // message, so no exception from reading the command reaches the caller and no internal
        // text reaches the client.
        return {Failure{AutomationRequest::apiVersion, request->cmd,
                        AutomationError::internalError("Unexpected internal error")}};
    }
}

// Argument names are checked before values are read. For "focus" with a single argument "dir", the
// client is told that 'dir' is unknown, and not that 'direction' is missing, which points straight
// at the typing error.
AutomationCommand AutomationCommandParser::parseCommand(std::string_view cmd, const Arguments& args) {
    for (const auto& row : automation_parsing::commandTable()) {
        if (row.name != cmd) continue;
        // An empty set stands for a command without arguments and gets its own message, which is
        // clearer than a list of unknown names.
        if (row.allowed.empty()) {
            ensureNoArgs(args, cmd);
        } else {
            ensureAllowed(args, row.allowed);
        }
        return row.read(args);
    }
    // Reached only when no row has the name, as a matching row returns or throws inside the loop.
    throw ParseFailure(AutomationError::unknownCommand("Unknown command '" + std::string(cmd) + "'"));
}

// The hint is the bare command name, which is the correct form of the call.
void AutomationCommandParser::ensureNoArgs(const Arguments& args, std::string_view cmd) {
    if (args.empty()) return;
    automation_parsing::failInvalidArgs("Command '" + std::string(cmd) + "' takes no arguments",
                                        std::string(cmd));
}

// Gathers the unknown names before failing, so one reply covers them all: "screen", "b" and "a"
// sent to "list-workspaces" give "Unknown argument(s): a, b".
void AutomationCommandParser::ensureAllowed(const Arguments& args,
                                            const std::set<std::string, std::less<>>& allowed) {
    std::string unknown;
    // The arguments are held sorted by name, so the list comes out in ascending order.
    for (const auto& [name, value] : args) {
        if (allowed.contains(name)) continue;
        if (!unknown.empty()) unknown += ", ";
        unknown += name;
    }
    if (!unknown.empty()) automation_parsing::failInvalidArgs("Unknown argument(s): " + unknown);
}

// Empty only when the argument is absent. A value of another type or an empty string throws, so a
// mistyped selector is not mistaken for one that was left out, which would quietly act on the
// default target.
std::optional<std::string> AutomationCommandParser::optionalString(const Arguments& args,
                                                                   std::string_view name) {
    const auto* value = automation_parsing::findArgument(args, name);
    if (!value) return std::nullopt;
    auto text = value->stringValue();
    if (!text || text->empty())
        automation_parsing::failInvalidArgs("'" + std::string(name) + "' must be a non-empty string");
    return text;
}

// Adds the check for absence; wrong types and empty text are already refused by optionalString
// with its own message.
std::string AutomationCommandParser::requiredString(const Arguments& args, std::string_view name) {
    auto text = optionalString(args, name);
    if (!text) automation_parsing::failInvalidArgs("Missing required argument '" + std::string(name) + "'");
    return std::move(*text);
}

// Absent gives an empty optional, so each caller picks its own default. A present value that is
// not a boolean is an error and does not fall back to that default.
std::optional<bool> AutomationCommandParser::optionalBool(const Arguments& args, std::string_view name) {
    const auto* value = automation_parsing::findArgument(args, name);
    if (!value) return std::nullopt;
    const auto flag = value->boolValue();
    if (!flag) automation_parsing::failInvalidArgs("'" + std::string(name) + "' must be a boolean");
    return flag;
}

// Absent gives the default step. Zero and negative numbers are refused, because the direction of
// the change comes from the action: shrinking by 40 is "shrink" with step 40, not "enlarge" with
// -40.
double AutomationCommandParser::optionalStep(const Arguments& args) {
    const auto* value = automation_parsing::findArgument(args, "step");
    if (!value) return defaultResizeStep;
    const auto step = value->doubleValue();
    // Also refuses NaN, which compares false.
    if (!step || !(*step > 0)) automation_parsing::failInvalidArgs("'step' must be a positive number");
    return *step;
}

LayoutEngine::Direction AutomationCommandParser::requiredDirection(const Arguments& args) {
    // Clients write up and down where the engine says top and bottom, so the engine's own names
    // are not accepted here.
    static constexpr std::array<std::pair<LayoutEngine::Direction, std::string_view>, 4> directions{{
        {LayoutEngine::Direction::left, "left"},
        {LayoutEngine::Direction::right, "right"},
        {LayoutEngine::Direction::top, "up"},
        {LayoutEngine::Direction::bottom, "down"},
    }};
    const auto text = automation_parsing::stringArgument(args, "direction");
    // A missing direction and one that is not a string end here with the same message. A string
    // outside the table goes on to the next check, which returns it in the hint: "north" gives
    // "direction=north".
    if (!text) {
        automation_parsing::failInvalidArgs("Missing required argument 'direction'",
                                            "direction must be one of left|right|up|down");
    }
    const auto direction = automation_parsing::enumFromRaw(directions, *text);
    if (!direction)
        automation_parsing::failInvalidArgs("'direction' must be one of left|right|up|down",
                                            "direction=" + *text);
    return *direction;
}

// Missing, not a string and unknown share one message, which lists the accepted words. The table
// is searched only if there is text.
AutomationResizeAction AutomationCommandParser::requiredResizeAction(const Arguments& args) {
    const auto text = automation_parsing::stringArgument(args, "action");
    const auto action =
        text ? automation_parsing::enumFromRaw(automationResizeActionRawValues, *text) : std::nullopt;
    if (!action)
        automation_parsing::failInvalidArgs("'action' must be one of enlarge|shrink", "resize enlarge");
    return *action;
}

// The engine itself maps the text to a preset, so there is no separate table here to keep in step.
LayoutEngine::LayoutPreset AutomationCommandParser::requiredPreset(const Arguments& args) {
    const auto text = automation_parsing::stringArgument(args, "preset");
    const auto preset = text ? LayoutEngine::layoutPreset(*text) : std::nullopt;
    if (!preset) {
        automation_parsing::failInvalidArgs("Missing or invalid 'preset'",
                                            "preset must be one of " + automation_parsing::presetRawValues());
    }
    return *preset;
}

// Reads the same argument name as requiredDirection but accepts other words: "left" is valid for
// "focus" and refused for "cycle-preset".
AutomationCycleDirection AutomationCommandParser::requiredCycleDirection(const Arguments& args) {
    const auto text = automation_parsing::stringArgument(args, "direction");
    const auto direction =
        text ? automation_parsing::enumFromRaw(automationCycleDirectionRawValues, *text) : std::nullopt;
    if (!direction)
        automation_parsing::failInvalidArgs("'direction' must be one of forward|backward",
                                            "cycle-preset forward");
    return *direction;
}

LayoutEngine::AutoTilingLayout AutomationCommandParser::requiredLayoutMode(const Arguments& args) {
    const auto text = automation_parsing::stringArgument(args, "mode");
    const auto mode = text ? LayoutEngine::autoTilingLayout(*text) : std::nullopt;
    if (!mode) {
        std::string modes;
        // The accepted modes are listed from the engine when a failure occurs, so the message
        // includes a layout added there later.
        for (const auto layout : LayoutEngine::allAutoTilingLayouts) {
            if (!modes.empty()) modes += '|';
            modes += LayoutEngine::rawValue(layout);
        }
        automation_parsing::failInvalidArgs("'mode' must be one of " + modes, "layout-mode tiles|accordion");
    }
    return *mode;
}

// The order of first mention is kept and repeats are dropped: the groups x, y, x give x, y. One
// bad element refuses the whole request, so a client is not left subscribed to part of what it
// asked for.
std::vector<AutomationSubscription> AutomationCommandParser::parseSubscriptions(const Arguments& args) {
    std::vector<AutomationSubscription> groups;
    const auto* value = automation_parsing::findArgument(args, "events");
    // Leaving "events" out subscribes to each group in table order. An empty array is different:
    // it passes the checks and yields no groups.
    if (!value) {
        for (const auto& [group, raw] : automationSubscriptionRawValues) groups.push_back(group);
        return groups;
    }
    const auto elements = value->arrayValue();
    if (!elements) automation_parsing::failInvalidArgs("'events' must be an array of strings");
    for (const auto& element : *elements) {
        const auto text = element.stringValue();
        // An element that is not a string and an unknown name both end up empty and share the
        // error below, which lists the valid names.
        const auto group = text ? automationSubscription(*text) : std::nullopt;
        if (!group) {
            automation_parsing::failInvalidArgs(
                "'events' must contain only " +
                automation_parsing::joinedRawValues(automationSubscriptionRawValues, "|"));
        }
        // A linear search suffices, since the result cannot grow beyond the number of distinct
        // groups.
        if (std::find(groups.begin(), groups.end(), *group) == groups.end()) groups.push_back(*group);
    }
    return groups;
}

}  // namespace quenvale
