// Reading scenario files into simulated desktops.
#include "Platform/Sim/SimScenario.hpp"

#include <cmath>
#include <initializer_list>
#include <stdexcept>

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quenvale::platform::sim {

using nlohmann::json;

namespace {

// A shape problem at a path inside the document.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One JSON value and where it sits, with typed reads that name the path when they fail.
class Node {
  public:
    Node(const json& value, std::string path) : value_(value), path_(std::move(path)) {}

    // The message is the path, a colon and the problem, as in "screens[0].frame: expected an
    // object". At the root the path is empty, and parse() puts "document" in its place.
    [[noreturn]] void fail(const std::string& problem) const { throw ShapeError(path_ + ": " + problem); }
    const json& raw() const { return value_; }
    bool isNull() const { return value_.is_null(); }

    // An object whose keys are all among `allowed`.
    Node object(std::initializer_list<const char*> allowed) const {
        // Checks only for keys that do not belong; absent ones pass, and required() deals with
        // those. This is what turns a misspelled optional key into an error instead of a silent
        // default.
        if (!value_.is_object()) fail("expected an object");
        for (const auto& [key, _] : value_.items()) {
            bool known = false;
            for (const char* a : allowed) known = known || key == a;
            if (!known) Node(value_[key], child(key)).fail("unknown key");
        }
        return *this;
    }
    // None means the key is absent. A key set to null still yields a Node, which the typed reads
    // refuse unless they allow null, so "title": null is an error while leaving title out is not.
    std::optional<Node> member(const char* key) const {
        auto it = value_.find(key);
        if (it == value_.end()) return std::nullopt;
        return Node(*it, child(key));
    }
    Node required(const char* key) const {
        auto m = member(key);
        if (!m) fail(std::string("missing \"") + key + "\"");
        return *m;
    }
    std::vector<Node> array() const {
        if (!value_.is_array()) fail("expected an array");
        std::vector<Node> items;
        for (size_t i = 0; i < value_.size(); ++i)
            items.emplace_back(value_[i], path_ + "[" + std::to_string(i) + "]");
        return items;
    }

    std::string string() const {
        if (!value_.is_string()) fail("expected a string");
        return value_.get<std::string>();
    }
    bool boolean() const {
        if (!value_.is_boolean()) fail("expected true or false");
        return value_.get<bool>();
    }
    // Takes whole numbers as well as fractions: 2 and 2.5 both pass.
    double number() const {
        if (!value_.is_number()) fail("expected a number");
        const double d = value_.get<double>();
        if (!std::isfinite(d)) fail("expected a finite number");
        return d;
    }
    // Goes by how the number is written: 2 passes, while 2.0 is stored as floating point and
    // fails.
    int64_t integer() const {
        if (!value_.is_number_integer()) fail("expected an integer");
        return value_.get<int64_t>();
    }
    double nonNegative() const {
        const double d = number();
        if (d < 0) fail("expected a number of at least 0");
        return d;
    }
    // Reads an array of exactly `count` numbers. `shape` is the form shown in the message, and a
    // bad element is reported at the path of the array, not at its own index.
    std::vector<double> numbers(size_t count, const char* shape) const {
        if (!value_.is_array() || value_.size() != count) fail(std::string("expected ") + shape);
        std::vector<double> result;
        for (const auto& v : value_) {
            if (!v.is_number()) fail(std::string("expected ") + shape);
            result.push_back(v.get<double>());
        }
        return result;
    }
    // The origin may be negative, as for a screen left of or above the main one; a width or height
    // of 0 is accepted.
    Rect rect() const {
        auto v = numbers(4, "[x, y, width, height]");
        if (v[2] < 0 || v[3] < 0) fail("width and height must not be negative");
        return Rect(v[0], v[1], v[2], v[3]);
    }
    Point point() const {
        auto v = numbers(2, "[x, y]");
        return Point{v[0], v[1]};
    }
    Size size() const {
        auto v = numbers(2, "[width, height]");
        if (v[0] < 0 || v[1] < 0) fail("width and height must not be negative");
        return Size{v[0], v[1]};
    }
    AXError errorCode() const {
        const int64_t c = integer();
        // The codes are negative, so failure (-25200) is the upper bound and notEnoughPrecision
        // (-25214) the lower. A value of 0, which means success in the accessibility API, is
        // refused: leaving the key out is how a scenario says that nothing fails.
        if (c > code(AXError::failure) || c < code(AXError::notEnoughPrecision)) {
            fail("expected an accessibility error code from -25214 to -25200");
        }
        return static_cast<AXError>(c);
    }
    // The keys are free text and are not checked against known attribute or notification names;
    // only the codes are.
    std::map<std::string, AXError> errorTable() const {
        if (!value_.is_object()) fail("expected an object of error codes");
        std::map<std::string, AXError> table;
        for (const auto& [key, v] : value_.items()) table[key] = Node(v, child(key)).errorCode();
        return table;
    }
    // A string, or null for "absent".
    std::optional<std::string> optionalString() const {
        // Null stores an empty value, whereas leaving the key out means this is not called and the
        // default stays.
        return isNull() ? std::nullopt : std::optional(string());
    }
    // Converts JSON to a property list, calling itself for array items and dictionary values, so a
    // null at any depth fails with its full path.
    PropertyValue property() const {
        if (value_.is_boolean()) return value_.get<bool>();
        // Must come before the general number test, which is also true for integers: 5 stays an
        // integer and 5.0 becomes a double.
        if (value_.is_number_integer()) return value_.get<int64_t>();
        if (value_.is_number()) return value_.get<double>();
        if (value_.is_string()) return value_.get<std::string>();
        if (value_.is_array()) {
            PropertyValue::Array a;
            for (const auto& item : array()) a.push_back(item.property());
            return a;
        }
        if (value_.is_object()) {
            PropertyValue::Dictionary d;
            for (const auto& [key, v] : value_.items()) d[key] = Node(v, child(key)).property();
            return d;
        }
        fail("null has no property-list form");
    }

  private:
    // The root's path is empty, so its members get no leading dot: "screens", then "screens[0]"
    // from array(), then "screens[0].frame".
    std::string child(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    // A reference into the parsed document, so copying a Node is cheap but the document must
    // outlive it. parse() keeps the document alive until parseDocument() has returned.
    const json& value_;
    std::string path_;
};

// Sets only the fields whose keys are present; the others keep the defaults of WindowFaults.
SimDesktop::WindowFaults parseFaults(const Node& node) {
    node.object({"refuseMove", "refuseSize", "minSize", "maxSize", "sizeIncrement", "writeDelay",
                 "readErrors", "vanishAfterCalls", "nudge", "putBack", "drift", "positionSettable",
                 "sizeSettable"});
    SimDesktop::WindowFaults f;
    if (auto n = node.member("refuseMove")) f.positionWriteError = n->errorCode();
    if (auto n = node.member("refuseSize")) f.sizeWriteError = n->errorCode();
    if (auto n = node.member("minSize")) f.minSize = n->size();
    if (auto n = node.member("maxSize")) f.maxSize = n->size();
    if (auto n = node.member("sizeIncrement")) f.sizeIncrement = n->size();
    if (auto n = node.member("writeDelay")) f.writeDelay = n->nonNegative();
    if (auto n = node.member("readErrors")) f.readErrors = n->errorTable();
    if (auto n = node.member("vanishAfterCalls")) {
        const int64_t calls = n->integer();
        // Checked while still 64 bits wide, so the narrowing to int below cannot change the value.
        if (calls < 0 || calls > 1'000'000) n->fail("expected a count from 0 to 1000000");
        f.vanishAfterCalls = static_cast<int>(calls);
    }
    if (auto n = node.member("nudge")) f.nudgeAfterMove = n->point();
    if (auto n = node.member("putBack")) f.putBackAfter = n->nonNegative();
    if (auto n = node.member("drift")) {
        n->object({"step", "interval"});
        const double interval = n->required("interval").nonNegative();
        // nonNegative() has already refused values below 0, so this catches exactly 0. The failure
        // is raised on the interval's node so that the message names it and not the whole drift
        // object.
        if (interval <= 0) n->required("interval").fail("expected a number above 0");
        f.drift = SimDesktop::Drift{n->required("step").point(), interval};
    }
    if (auto n = node.member("positionSettable")) f.positionSettable = n->boolean();
    if (auto n = node.member("sizeSettable")) f.sizeSettable = n->boolean();
    return f;
}

SimDesktop::WindowManagerFaults parseWindowManager(const Node& node) {
    node.object({"spaceWindowsShowDelay", "refusesWritesDuringScreenChange"});
    SimDesktop::WindowManagerFaults f;
    if (auto n = node.member("spaceWindowsShowDelay")) {
        // Presence of the key switches the behaviour on, so a delay of 0 still sets the flag and
        // differs from leaving the key out.
        f.showsSpaceWindowsLate = true;
        f.spaceWindowsShowDelay = n->nonNegative();
    }
    if (auto n = node.member("refusesWritesDuringScreenChange")) {
        n->object({"settle", "error"});
        // An empty object is enough to switch this on; settle and error then keep their defaults.
        f.refusesWritesDuringScreenChange = true;
        if (auto settle = n->member("settle")) f.screenChangeSettle = settle->nonNegative();
        if (auto error = n->member("error")) f.screenChangeWriteError = error->errorCode();
    }
    return f;
}

// `spaceLabels` must already hold the Spaces of all screens. `numbers` is shared by the windows of
// all applications, so a number used twice is caught even across two of them.
SimScenario::WindowEntry parseWindow(const Node& node, const std::set<std::string>& spaceLabels,
                                     std::set<int64_t>& numbers) {
    node.object({"title",
                 "frame",
                 "number",
                 "role",
                 "subrole",
                 "minimized",
                 "fullScreen",
                 "modal",
                 "defaultButton",
                 "cancelButton",
                 "windowNumberAttribute",
                 "identifier",
                 "layer",
                 "desktopElement",
                 "inAXWindows",
                 "space",
                 "allSpaces",
                 "listBounds",
                 "listOmits",
                 "faults"});
    SimScenario::WindowEntry entry;
    auto& s = entry.setup;
    // The frame is the one key a window must have.
    s.frame = node.required("frame").rect();
    if (auto n = node.member("title")) s.title = n->string();
    if (auto n = node.member("number")) {
        const int64_t number = n->integer();
        // The range is checked before the cast to 32 bits, where 4294967296 would wrap to 0. A
        // window without the key keeps no number here and is given one at the end of
        // parseDocument().
        if (number <= 0 || number > UINT32_MAX) n->fail("expected a window number from 1 to 4294967295");
        if (!numbers.insert(number).second)
            n->fail("window number " + std::to_string(number) + " is used twice");
        s.number = static_cast<uint32_t>(number);
    }
    if (auto n = node.member("role")) s.role = n->optionalString();
    if (auto n = node.member("subrole")) s.subrole = n->optionalString();
    if (auto n = node.member("minimized")) s.minimized = n->boolean();
    if (auto n = node.member("fullScreen"))
        s.fullScreen = n->isNull() ? std::nullopt : std::optional(n->boolean());
    if (auto n = node.member("modal")) s.modal = n->boolean();
    if (auto n = node.member("defaultButton")) s.defaultButton = n->boolean();
    if (auto n = node.member("cancelButton")) s.cancelButton = n->boolean();
    if (auto n = node.member("windowNumberAttribute")) s.hasWindowNumberAttribute = n->boolean();
    if (auto n = node.member("identifier")) s.identifier = n->optionalString();
    if (auto n = node.member("layer")) s.layer = n->integer();
    if (auto n = node.member("desktopElement")) s.desktopElement = n->boolean();
    if (auto n = node.member("inAXWindows")) s.inAXWindows = n->boolean();
    if (auto n = node.member("allSpaces")) s.onAllSpaces = n->boolean();
    if (auto n = node.member("listBounds")) s.listBounds = n->rect();
    if (auto n = node.member("space")) {
        // Only the label is kept, since the Space gets its id when apply() adds it to a desktop.
        // Checking the label now reports a wrong name with its path.
        entry.spaceLabel = n->string();
        if (!spaceLabels.count(*entry.spaceLabel)) n->fail("no Space is named \"" + *entry.spaceLabel + "\"");
    }
    if (auto n = node.member("listOmits")) {
        // The accepted names are spelled out so that a typo fails here instead of silently
        // omitting nothing.
        static const std::set<std::string> fields{"number", "pid", "layer", "bounds", "ownerName", "name"};
        for (const auto& item : n->array()) {
            const std::string field = item.string();
            if (!fields.count(field))
                item.fail("expected one of number, pid, layer, bounds, ownerName, name");
            entry.listOmissions.insert(field);
        }
    }
    if (auto n = node.member("faults")) s.faults = parseFaults(*n);
    return entry;
}

// Reads the parts in the order they depend on each other: screens first, because windows name
// their Spaces; then applications; then the open pids and window numbers; and only then frontmost,
// which must name a pid that exists. The first problem found ends the read with a ShapeError.
SimScenario parseDocument(const Node& root, int32_t ownPid) {
    root.object({"screens", "applications", "frontmost", "pointer", "trusted", "inputMonitoring",
                 "windowListAvailable", "reduceMotion", "reduceTransparency", "increaseContrast",
                 "spaceService", "managedDisplaySpaces", "windowManager"});
    SimScenario scenario;
    // Shared by all screens, so two screens cannot each have a Space of the same name; a window
    // gives only the label and apply() must find a single Space for it.
    std::set<std::string> spaceLabels;

    if (auto screens = root.member("screens")) {
        for (const auto& node : screens->array()) {
            node.object(
                {"name", "number", "uuid", "frame", "visibleFrame", "scale", "spaces", "currentSpace"});
            SimScenario::ScreenEntry entry;
            entry.screen.frame = node.required("frame").rect();
            // Without a visibleFrame of its own, the whole screen is usable.
            entry.screen.visibleFrame = entry.screen.frame;
            if (auto n = node.member("visibleFrame")) entry.screen.visibleFrame = n->rect();
            if (auto n = node.member("name")) entry.screen.localizedName = n->string();
            if (auto n = node.member("number")) {
                const int64_t number = n->integer();
                // Unlike a window number, a screen number may be 0.
                if (number < 0 || number > UINT32_MAX)
                    n->fail("expected a screen number from 0 to 4294967295");
                entry.screen.screenNumber = static_cast<uint32_t>(number);
            }
            if (auto n = node.member("uuid")) entry.uuid = n->string();
            if (auto n = node.member("scale")) entry.screen.backingScaleFactor = n->number();
            if (auto spaces = node.member("spaces")) {
                for (const auto& sn : spaces->array()) {
                    sn.object({"name", "uuid", "id64", "managedSpaceID"});
                    SimScenario::Space space;
                    space.label = sn.required("name").string();
                    if (!spaceLabels.insert(space.label).second) {
                        sn.required("name").fail("Space \"" + space.label + "\" is named twice");
                    }
                    if (auto n = sn.member("uuid")) space.setup.uuid = n->string();
                    if (auto n = sn.member("id64")) space.setup.id64 = n->integer();
                    if (auto n = sn.member("managedSpaceID")) space.setup.managedSpaceID = n->integer();
                    entry.spaces.push_back(std::move(space));
                }
            }
            if (auto n = node.member("currentSpace")) {
                // Looked up among this screen's own Spaces and not in spaceLabels, so naming a
                // Space of another screen fails. It has to follow the reading of "spaces", and a
                // screen that lists none cannot have a currentSpace.
                entry.currentSpace = n->string();
                bool found = false;
                for (const auto& s : entry.spaces) found = found || s.label == *entry.currentSpace;
                if (!found) n->fail("this screen has no Space named \"" + *entry.currentSpace + "\"");
            }
            scenario.screens.push_back(std::move(entry));
        }
    }

    // Both sets collect the values given in the file, first to refuse duplicates and later to
    // steer the picked values around them.
    std::set<int64_t> pids;
    std::set<int64_t> windowNumbers;
    if (auto apps = root.member("applications")) {
        for (const auto& node : apps->array()) {
            node.object({"pid", "bundleId", "name", "policy", "executablePath", "latency", "readErrors",
                         "notificationErrors", "observerError", "windows"});
            SimScenario::AppEntry entry;
            if (auto n = node.member("pid")) {
                const int64_t pid = n->integer();
                // A pid of 0 is refused because the assignment below takes 0 to mean that none was
                // given.
                if (pid <= 0 || pid > INT32_MAX) n->fail("expected a process id above 0");
                if (!pids.insert(pid).second) n->fail("pid " + std::to_string(pid) + " is used twice");
                entry.setup.pid = static_cast<int32_t>(pid);
            }
            if (auto n = node.member("bundleId")) entry.setup.bundleIdentifier = n->string();
            if (auto n = node.member("name")) entry.setup.name = n->string();
            if (auto n = node.member("executablePath")) entry.setup.executablePath = n->string();
            if (auto n = node.member("policy")) {
                const std::string policy = n->string();
                if (policy == "regular")
                    entry.setup.policy = ActivationPolicy::regular;
                else if (policy == "accessory")
                    entry.setup.policy = ActivationPolicy::accessory;
                else if (policy == "prohibited")
                    entry.setup.policy = ActivationPolicy::prohibited;
                else
                    n->fail("expected \"regular\", \"accessory\" or \"prohibited\"");
            }
            if (auto n = node.member("latency")) entry.latency = n->nonNegative();
            if (auto n = node.member("readErrors")) entry.readErrors = n->errorTable();
            if (auto n = node.member("notificationErrors")) entry.notificationErrors = n->errorTable();
            if (auto n = node.member("observerError")) entry.observerError = n->errorCode();
            if (auto windows = node.member("windows")) {
                for (const auto& wn : windows->array()) {
                    entry.windows.push_back(parseWindow(wn, spaceLabels, windowNumbers));
                }
            }
            scenario.applications.push_back(std::move(entry));
        }
    }
    // Numbers and pids left open are picked now so that none collides with one given later in the file, nor
    // with the program's own.
    int64_t nextPid = 500;
    uint32_t nextNumber = 100;
    for (auto& app : scenario.applications) {
        // Searches upwards from 500. With 500 and 502 given in the file and 501 as the program's
        // own pid, the first open application gets 503 and the next 504.
        if (app.setup.pid == 0) {
            while (pids.count(nextPid) || nextPid == ownPid) ++nextPid;
            // The counter itself is not advanced after a pick; recording the pid is what makes the
            // next search step past it. It also lets frontmost name a picked pid.
            pids.insert(nextPid);
            app.setup.pid = static_cast<int32_t>(nextPid);
        }
        // Window numbers are picked the same way from 100, in file order and across all
        // applications: if 100 is given somewhere, the first open window gets 101.
        for (auto& w : app.windows) {
            if (w.setup.number) continue;
            while (windowNumbers.count(nextNumber)) ++nextNumber;
            windowNumbers.insert(nextNumber);
            w.setup.number = nextNumber;
        }
    }
    if (auto n = root.member("frontmost")) {
        const int64_t pid = n->integer();
        // Membership is tested on the 64-bit value, so a number too large for a pid is refused
        // before the cast.
        if (!pids.count(pid)) n->fail("no application has pid " + std::to_string(pid));
        scenario.frontmost = static_cast<int32_t>(pid);
    }
    if (auto n = root.member("pointer")) scenario.pointer = n->point();
    if (auto n = root.member("trusted")) scenario.trusted = n->boolean();
    if (auto n = root.member("inputMonitoring")) scenario.inputMonitoring = n->boolean();
    if (auto n = root.member("windowListAvailable")) scenario.windowListAvailable = n->boolean();
    if (auto n = root.member("reduceMotion")) scenario.reduceMotion = n->boolean();
    if (auto n = root.member("reduceTransparency")) scenario.reduceTransparency = n->boolean();
    if (auto n = root.member("increaseContrast")) scenario.increaseContrast = n->boolean();
    if (auto n = root.member("spaceService")) {
        const std::string mode = n->string();
        if (mode == "available")
            scenario.spaceService = SimScenario::SpaceServiceMode::available;
        else if (mode == "unavailable")
            scenario.spaceService = SimScenario::SpaceServiceMode::unavailable;
        else if (mode == "returnsNone")
            scenario.spaceService = SimScenario::SpaceServiceMode::returnsNone;
        else
            n->fail("expected \"available\", \"unavailable\" or \"returnsNone\"");
    }
    // Kept as a free-form property list; its structure is not checked here.
    if (auto n = root.member("managedDisplaySpaces")) scenario.managedDisplaySpaces = n->property();
    if (auto n = root.member("windowManager")) scenario.windowManager = parseWindowManager(*n);
    return scenario;
}

}  // namespace

// Works in two stages, JSON syntax and then the shape of the document, and turns a parse_error or
// ShapeError into an Error that starts with the file name. An ownPid of 0 stands for the pid of
// the running process.
std::variant<SimScenario, SimScenario::Error> SimScenario::parse(std::string_view text,
                                                                 const std::string& fileName,
                                                                 int32_t ownPid) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, ..." without the tag, on one line.
        std::string what = e.what();
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos) {
            what = what.substr(pos + 2);
        }
        for (char& c : what) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        return Error{fileName + ": invalid JSON: " + what};
    }
    try {
        return parseDocument(Node(document, ""), ownPid != 0 ? ownPid : static_cast<int32_t>(::getpid()));
    } catch (const ShapeError& e) {
        std::string what = e.what();
        // Problems at the root start with a bare ": " because the path is empty. A file holding
        // just [] is thus reported as "document: expected an object" after the file name.
        if (what.rfind(": ", 0) == 0) what = "document" + what;
        return Error{fileName + ": " + what};
    }
}

std::variant<SimScenario, SimScenario::Error> SimScenario::load(const std::string& path,
                                                                const FileSystem& files, int32_t ownPid) {
    Bytes bytes;
    if (auto ec = files.readFile(path, bytes)) return Error{path + ": cannot read: " + ec.message()};
    // The path doubles as the name shown in errors. The view borrows from `bytes`, which lives
    // until parse() has returned.
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, ownPid);
}

// The file is read and checked in full before apply() runs, so a scenario with an error leaves the
// desktop untouched. None means success. The desktop's own pid is passed on so that picked pids
// avoid it.
std::optional<SimScenario::Error> SimScenario::loadInto(const std::string& path, const FileSystem& files,
                                                        SimDesktop& desktop) {
    auto result = load(path, files, desktop.ownPid());
    if (auto error = std::get_if<Error>(&result)) return *error;
    std::get<SimScenario>(result).apply(desktop);
    return std::nullopt;
}

// Adds to the desktop without clearing it first. The scenario itself is not changed; ids handed
// out by the desktop stay in local variables.
void SimScenario::apply(SimDesktop& desktop) const {
    desktop.setTrusted(trusted);
    desktop.setInputMonitoringGranted(inputMonitoring);
    desktop.setWindowListAvailable(windowListAvailable);
    desktop.setReduceMotion(reduceMotion);
    desktop.setReduceTransparency(reduceTransparency);
    desktop.setIncreaseContrast(increaseContrast);
    // Two switches express the three modes: available sets true and false, unavailable false and
    // false, returnsNone true and true.
    desktop.setSpaceServiceAvailable(spaceService != SpaceServiceMode::unavailable);
    desktop.setManagedDisplaySpacesReturnsNone(spaceService == SpaceServiceMode::returnsNone);
    desktop.setManagedDisplaySpacesOverride(managedDisplaySpaces);

    // Translates the labels of the file into the ids the desktop hands out; filled for all screens
    // before any window needs it.
    std::map<std::string, SpaceId> spaceIds;
    for (const auto& entry : screens) {
        // addScreen() takes the setup of the first Space along with the screen, so a screen that
        // lists no Spaces gets one with default settings.
        const SimDesktop::SpaceSetup first =
            entry.spaces.empty() ? SimDesktop::SpaceSetup{} : entry.spaces[0].setup;
        const ScreenId screen = desktop.addScreen(entry.screen, entry.uuid, first);
        for (size_t i = 0; i < entry.spaces.size(); ++i) {
            // The first Space came with the screen and is looked up as its current one; the rest
            // are added. With three listed, index 0 is looked up and 1 and 2 are created.
            spaceIds[entry.spaces[i].label] =
                i == 0 ? desktop.currentSpace(screen) : desktop.addSpace(screen, entry.spaces[i].setup);
        }
        // Comes after the loop because the Space may be any of those listed, and its id must be in
        // the map. parseDocument() has checked the label, so the lookup finds it.
        if (entry.currentSpace) desktop.switchSpace(spaceIds.at(*entry.currentSpace));
    }
    for (const auto& entry : applications) {
        const int32_t pid = desktop.launch(entry.setup);
        desktop.setAppLatency(pid, entry.latency);
        for (const auto& [attribute, error] : entry.readErrors)
            desktop.setAppReadError(pid, attribute, error);
        for (const auto& [name, error] : entry.notificationErrors)
            desktop.setNotificationError(pid, name, error);
        desktop.setObserverCreationError(pid, entry.observerError);
        for (const auto& w : entry.windows) {
            // Copied because the scenario is const and the Space id belongs to this desktop only.
            // Without a label, the setup's own default for the Space stands.
            SimDesktop::WindowSetup setup = w.setup;
            if (w.spaceLabel) setup.space = spaceIds.at(*w.spaceLabel);
            const WindowId id = desktop.addWindow(pid, std::move(setup));
            // Omissions are set by window id, so this has to follow addWindow().
            desktop.setWindowListOmissions(id, w.listOmissions);
        }
    }
    // The application has to be launched before it can be activated, hence after the loop.
    if (frontmost) desktop.activate(*frontmost);
    if (pointer) desktop.setMouseLocation(*pointer);
    // Set last, so that the screens, Space switches and windows above are put in place before
    // these faults apply.
    desktop.setWindowManagerFaults(windowManager);
}

}  // namespace quenvale::platform::sim
