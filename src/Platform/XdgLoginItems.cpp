// The XDG autostart entry that starts the program at login.
#include "Platform/XdgLoginItems.hpp"

#include <ostream>
#include <sstream>

#include "Platform/Environment.hpp"
#include "Platform/FileSystem.hpp"

namespace quenvale::platform {

namespace {

// Writes, checks and removes the one desktop entry that starts the program at login. The entry on
// disk is the only record of the registration: status() parses it again on each call and also
// tests that its program can still be started. Exec values carry two layers, string escapes
// outside and command-line quoting inside, which the writer adds in one order and the reader
// undoes in the other. The program written is chosen by launchExecutablePath(), which prefers an
// installed copy over a build folder's executable.
constexpr const char* kLoginEntryDisplayName = "Quenvale";

// A desktop entry's value for `key` in its [Desktop Entry] group, without unescaping.
std::optional<std::string> desktopEntryValue(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        // A file with CRLF endings would otherwise never match the group header or the value
        // "true".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Other groups can hold keys of the same name, such as an action's own Exec, so only
            // this exact header opens the search.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name != key) continue;
        // Spaces around the equals sign do not count: "Exec = /usr/bin/a" yields "/usr/bin/a". The
        // first match in the file wins.
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> desktopEntryExecProgram(const std::string& execValue) {
    // The string value's escapes first, then the quoting of the command line.
    std::string text;
    // An unknown escape yields the character after the backslash, and a backslash at the very end
    // stays. Four backslashes become two here and, inside quotes, one in the loop below.
    for (size_t i = 0; i < execValue.size(); ++i) {
        if (execValue[i] != '\\' || i + 1 == execValue.size()) {
            text += execValue[i];
            continue;
        }
        const char next = execValue[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : next;
    }
    std::string program;
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    bool quoted = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled percent shrinks to one inside and outside quotes; a single one is copied as it
        // stands, since field codes are not expanded here.
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            program += '%';
            ++i;
        } else if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < text.size()) {
                // Only within quotes does a backslash take the next character literally; outside
                // them it is copied like any other.
                program += text[++i];
            } else {
                program += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ' ' || c == '\t') {
            break;
        } else {
            program += c;
        }
    }
    // An unclosed quote or an empty quoted argument names no program.
    if (quoted || program.empty()) return std::nullopt;
    return program;
}

std::string desktopEntryExecArgument(const std::string& argument) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string argumentText;
    for (char c : argument) {
        if (c == '%') argumentText += '%';  // a lone percent would start a field code
        argumentText += c;
    }
    std::string quoted = argumentText;
    // Tested on the raw argument. An empty one needs the quotes to exist as an argument at all,
    // while a percent needs only its doubling.
    if (argument.empty() || argument.find_first_of(reserved) != std::string::npos) {
        quoted = "\"";
        for (char c : argumentText) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // The Exec value is a string value first: its own escapes apply before the quoting is read.
    std::string out;
    // For /opt/a$b the quoting above gives "/opt/a\$b", and this pass doubles the backslash to
    // "/opt/a\\$b"; desktopEntryExecProgram() turns that back into /opt/a$b.
    for (char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

XdgLoginItems::XdgLoginItems(const Environment& environment, std::shared_ptr<FileSystem> files, AppInfo app)
    : XdgLoginItems(environment, std::move(files), std::move(app), Options{}) {}

XdgLoginItems::XdgLoginItems(const Environment& environment, std::shared_ptr<FileSystem> files, AppInfo app,
                             Options options)
    : environment_(environment),
      files_(std::move(files)),
      app_(std::move(app)),
      options_(std::move(options)) {}

bool XdgLoginItems::isInBuildFolder(const std::string& executable) const {
    return files_->exists(paths::join(paths::parent(executable), "CMakeCache.txt"));
}

std::optional<std::string> XdgLoginItems::installedCopy() const {
    std::vector<std::string> folders;
    // What typing the program's name would start comes first.
    if (const auto path = environment_.get("PATH")) {
        std::istringstream entries(*path);
        std::string folder;
        while (std::getline(entries, folder, ':')) {
            // Relative and empty entries are skipped, because isStartableProgram() accepts a path
            // with a slash only when it is absolute.
            if (!folder.empty() && folder.front() == '/') folders.push_back(folder);
        }
    }
    folders.push_back(paths::join(paths::homeDirectory(environment_), ".local/bin"));
    folders.insert(folders.end(), options_.systemFolders.begin(), options_.systemFolders.end());
    const std::string name = paths::fileName(app_.executablePath);
    for (const auto& folder : folders) {
        const std::string candidate = paths::join(folder, name);
        // $PATH may lead back to the running executable or into another build folder; neither is
        // an installed copy.
        if (candidate != app_.executablePath && files_->isExecutableFile(candidate) &&
            !isInBuildFolder(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string XdgLoginItems::launchExecutablePath() const {
    if (app_.executablePath.empty() || !isInBuildFolder(app_.executablePath)) return app_.executablePath;
    return installedCopy().value_or(app_.executablePath);
}

std::string XdgLoginItems::entryPath() const {
    // Registering, checking and removing all take the path from here, so they agree on the file
    // even without a bundle identifier.
    const std::string name = app_.bundleIdentifier.empty() ? std::string("quenvale") : app_.bundleIdentifier;
    return paths::join(paths::join(paths::configDirectory(environment_), "autostart"), name + ".desktop");
}

std::string XdgLoginItems::entryText() const {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += std::string("Name=") + kLoginEntryDisplayName + "\n";
    text += "Exec=" + desktopEntryExecArgument(launchExecutablePath()) + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

LoginItemStatus XdgLoginItems::status() const {
    if (app_.executablePath.empty() || !files_->exists(app_.executablePath)) return LoginItemStatus::notFound;
    Bytes bytes;
    // Any failure to read counts as not registered, not just a missing file.
    if (files_->readFile(entryPath(), bytes)) return LoginItemStatus::notRegistered;
    const std::string text(bytes.begin(), bytes.end());
    // A hidden entry counts as deleted; the desktop's own switch turns an entry off.
    if (desktopEntryValue(text, "Hidden") == "true") return LoginItemStatus::notRegistered;
    // Only the exact value "false" switches the entry off; an entry without this key counts as on.
    if (desktopEntryValue(text, "X-GNOME-Autostart-enabled") == "false")
        return LoginItemStatus::notRegistered;
    // An entry whose program is gone starts nothing at login; registering again writes a working one.
    const auto exec = desktopEntryValue(text, "Exec");
    const auto program = exec ? desktopEntryExecProgram(*exec) : std::nullopt;
    if (!program || !isStartableProgram(*program)) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

bool XdgLoginItems::isStartableProgram(const std::string& program) const {
    // A relative path such as "bin/app" is refused, since what it starts would depend on the
    // working directory.
    if (program.find('/') != std::string::npos)
        return program.front() == '/' && files_->isExecutableFile(program);
    // A bare name is looked up on $PATH, as the desktop does when it starts the entry.
    std::istringstream entries(environment_.get("PATH").value_or(""));
    std::string folder;
    while (std::getline(entries, folder, ':')) {
        if (!folder.empty() && files_->isExecutableFile(paths::join(folder, program))) return true;
    }
    return false;
}

std::optional<std::string> XdgLoginItems::registerItem() {
    if (app_.executablePath.empty()) return std::string("The program's executable could not be found.");
    const std::string launched = launchExecutablePath();
    const std::string path = entryPath();
    // The folder has to exist before the entry is written into it. Both modes give access to the
    // owner alone. A returned text is the error; nullopt means success.
    if (auto error = files_->createDirectories(paths::parent(path), 0700)) return error.message();
    if (auto error = files_->writeFileAtomically(path, entryText(), 0600)) return error.message();
    // Reached only once the entry is written, so the notice tells what login will really start. An
    // empty callback is skipped.
    if (options_.notices && isInBuildFolder(app_.executablePath)) {
        if (launched != app_.executablePath) {
            options_.notices("quenvale: login starts the installed " + launched + ", not this build's " +
                             app_.executablePath + "\n");
        } else {
            options_.notices("quenvale: login starts " + launched +
                             " in a build folder; install Quenvale (scripts/install.sh) so that login "
                             "does not depend on the checkout\n");
        }
    }
    return std::nullopt;
}

std::optional<std::string> XdgLoginItems::unregisterItem() {
    const std::string path = entryPath();
    if (!files_->exists(path)) return std::nullopt;
    if (auto error = files_->removeItem(path)) return error.message();
    return std::nullopt;
}

}  // namespace quenvale::platform
