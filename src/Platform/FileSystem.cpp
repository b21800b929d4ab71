// POSIX file operations with explicit modes.
#include "Platform/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace quenvale::platform {

namespace {

// Wraps POSIX calls so that failures come back as std::error_code values, and builds the folder
// walks, copies and whole-file replacements on top of them. errno is captured through this helper
// straight after the failing call, before a clean-up such as close can overwrite it. An atomic
// write first follows symbolic links to the real target, fills a uniquely named sibling, then
// renames it over that target. The sibling's name has a fixed shape, which lets a later sweep of
// the folder recognise what an interrupted write left. The paths functions below split and join
// strings without touching the disk, and the recursive operations rely on their results for empty
// and root paths.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

std::error_code writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A signal that arrives before any byte was written is no failure, so the same range
            // is tried again.
            if (errno == EINTR) continue;
            return lastError();
        }
        // write may take fewer bytes than offered. Of 10 bytes with 4 taken, p moves to the fifth
        // and left becomes 6 for the next round.
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

constexpr std::string_view temporaryMarker = ".tmp-";

// "<name>.tmp-<pid>-<counter>-<random>": recognisable, so that a kill between write and rename leaves
// nothing that the next start cannot find.
std::string temporarySibling(const std::string& path) {
    // The process id separates programs and the counter separates threads and successive writes in
    // one program. The random part covers a process id that is used again after a kill.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return path + std::string(temporaryMarker) + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(rd());
}

// The file a write to `path` lands in: the end of a chain of symbolic links, or `path` itself.
std::error_code resolveWriteTarget(const std::string& path, std::string& target) {
    target = path;
    // The bound ends a cycle of links. A chain of 39 links still resolves, because the fortieth
    // round finds the file; a chain of 40 uses up the rounds and fails.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A name that cannot be examined also ends the chain without an error. That lets a new
        // file be created, also where a dangling link points; other problems surface when the
        // temporary file is opened.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        // Some file systems report size 0 for a link, hence the fallback of 255.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0) return lastError();
        // readlink adds no terminator and returns the length, so the buffer is cut to exactly what
        // was read.
        link.resize(static_cast<size_t>(n));
        if (link.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
        // A relative link counts from the folder that holds it, not from the working directory:
        // /a/b/link pointing to ../c becomes /a/b/../c.
        target = link.front() == '/' ? link : paths::join(paths::parent(target), link);
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// Makes a rename in the folder durable; a file system that cannot sync folders is not an error.
void syncFolder(const std::string& folder) {
    // paths::parent gives an empty string for a bare file name, which means the working directory
    // here.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::error_code copyFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        auto ec = lastError();
        ::close(in);
        return ec;
    }
    // O_EXCL makes the copy fail when the target already exists, so the unlink below can only
    // remove a file that this call created. The copy starts at 0600 whatever the source's mode is.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        auto ec = lastError();
        ::close(in);
        return ec;
    }
    char buf[65536];
    std::error_code ec;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = lastError();
            break;
        }
        if (n == 0) break;
        ec = writeAll(out, std::string_view(buf, static_cast<size_t>(n)));
        if (ec) break;
    }
    ::close(in);
    // Some file systems report a failed write only at close, so its result counts, but an earlier
    // error is kept because it is nearer the cause.
    if (::close(out) != 0 && !ec) ec = lastError();
    // A partial copy is removed, so a failed call leaves no file that looks complete.
    if (ec) ::unlink(to.c_str());
    return ec;
}

class FileErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "quenvale.file"; }
    std::string message(int value) const override {
        switch (static_cast<FileError>(value)) {
            case FileError::notRegularFile:
                return "not a regular file";
        }
        return "unknown file error";
    }
};

}  // namespace

const std::error_category& fileErrorCategory() {
    // Error categories compare by address, so all FileError codes must share this one instance.
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError error) {
    return {static_cast<int>(error), fileErrorCategory()};
}

bool FileSystem::exists(const std::string& path) const {
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing. copyItem relies on this
    // to refuse a target name that is taken in any form.
    return ::lstat(path.c_str(), &st) == 0;
}

bool FileSystem::isDirectory(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::isExecutableFile(const std::string& path) const {
    struct stat st {};
    // The regular-file test is needed because X_OK on a folder means that it may be searched, not
    // run.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::error_code FileSystem::createDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
    // An existing folder is accepted as it is; its mode is not changed.
    if (isDirectory(path)) return {};
    const std::string up = paths::parent(path);
    // The recursion ends at an existing folder, at a bare relative name (empty parent) or at the
    // root, whose parent is itself. For /a/b/c with only /a present, it creates /a/b and then
    // /a/b/c.
    if (!up.empty() && up != path) {
        if (auto ec = createDirectories(up, mode)) return ec;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        // Another process may create the folder between the check above and mkdir, which is as
        // good as having made it here.
        if (errno == EEXIST && isDirectory(path)) return {};
        return lastError();
    }
    // mkdir honours the umask; set the mode we asked for.
    if (::chmod(path.c_str(), mode) != 0) return lastError();
    return {};
}

std::error_code FileSystem::readFile(const std::string& path, Bytes& out, size_t maxBytes) const {
    out.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A socket, or a device without its driver, cannot even be opened.
    if (fd < 0) return errno == ENXIO ? make_error_code(FileError::notRegularFile) : lastError();
    // Every failure after the open leaves through here, so the descriptor is closed and the caller
    // never sees part of a file. The error is passed in already built, before close can change
    // errno.
    const auto fail = [&](std::error_code error) {
        ::close(fd);
        out.clear();
        return error;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(lastError());
    if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode)) return fail(FileError::notRegularFile);
    // The size is checked before reading and again while reading, for a file that grows meanwhile.
    const auto tooLarge = std::make_error_code(std::errc::file_too_large);
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail(tooLarge);
    out.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        // One byte past the limit tells a file that grew beyond it.
        const size_t room = maxBytes - out.size();
        // With a limit of 10 and 10 bytes read, room is 0 and one more byte is asked for: end of
        // file means success, a byte means the file is too large. When room is at least the buffer
        // size, a read cannot pass the limit, so no extra byte is needed.
        const size_t want = room < sizeof buf ? room + 1 : sizeof buf;
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(lastError());
        }
        if (n == 0) break;
        // This check runs before the insert, so out never exceeds maxBytes and the subtraction for
        // room cannot wrap around.
        if (static_cast<size_t>(n) > room) return fail(tooLarge);
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return {};
}

std::error_code FileSystem::writeFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    std::string target;
    if (auto ec = resolveWriteTarget(path, target)) return ec;
    // The sibling is named after the resolved target, not the link, so both names lie in one
    // folder and the rename does not cross file systems.
    const std::string tmp = temporarySibling(target);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return lastError();
    // The umask may have narrowed the mode further; that is fine, but never wider than asked.
    std::error_code ec = writeAll(fd, data);
    // Sets exactly the requested bits, whatever the umask removed at creation: 0664 under a umask
    // of 022 starts as 0644 and becomes 0664 here.
    if (!ec && ::fchmod(fd, mode) != 0) ec = lastError();
    // On the disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    if (!ec && ::fsync(fd) != 0) ec = lastError();
    // The descriptor is closed on success and failure alike, and the first error is the one
    // reported.
    if (::close(fd) != 0 && !ec) ec = lastError();
    if (!ec && ::rename(tmp.c_str(), target.c_str()) != 0) ec = lastError();
    if (ec) {
        ::unlink(tmp.c_str());
        return ec;
    }
    // The new content is already in place, so a folder that cannot be synced does not turn the
    // write into a failure.
    syncFolder(paths::parent(target));
    return {};
}

bool FileSystem::isAtomicWriteLeftover(std::string_view name) {
    // The last marker is used, since the original name may contain the same text. A marker at the
    // very start is refused because a leftover has the target's name before it.
    const size_t marker = name.rfind(temporaryMarker);
    if (marker == std::string_view::npos || marker == 0) return false;
    // Three runs of digits separated by dashes.
    int groups = 0;
    // Requires a digit before each dash and at the end: "a.tmp-12-0-99" matches, while
    // "a.tmp-12-0", "a.tmp-12--9" and "a.tmp-12-0-" do not.
    bool digitSeen = false;
    for (const char c : name.substr(marker + temporaryMarker.size())) {
        if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else if (c == '-' && digitSeen && groups < 2) {
            ++groups;
            digitSeen = false;
        } else {
            return false;
        }
    }
    return groups == 2 && digitSeen;
}

std::vector<std::string> FileSystem::removeAtomicWriteLeftovers(const std::string& folder) {
    std::vector<std::string> names, removed;
    if (listDirectory(folder, names)) return removed;
    for (const auto& name : names) {
        const std::string path = paths::join(folder, name);
        struct stat st {};
        // The name alone is not enough: lstat keeps links and folders with a matching name from
        // being deleted.
        if (!isAtomicWriteLeftover(name) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Only names that were really removed are reported; a failed removal does not stop the
        // sweep.
        if (!removeItem(path)) removed.push_back(name);
    }
    return removed;
}

std::error_code FileSystem::moveItem(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // Filesystems without RENAME_NOREPLACE: a hard link fails when the target exists.
    if (exists(to)) return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
}

std::error_code FileSystem::copyItem(const std::string& from, const std::string& to) {
    if (exists(to)) return std::make_error_code(std::errc::file_exists);
    // isDirectory follows links, so a link to a folder is copied as a real folder, and a link to a
    // file as that file's contents.
    if (!isDirectory(from)) return copyFile(from, to);
    if (::mkdir(to.c_str(), 0700) != 0) return lastError();
    std::vector<std::string> names;
    if (auto ec = listDirectory(from, names)) return ec;
    for (const auto& name : names) {
        if (auto ec = copyItem(paths::join(from, name), paths::join(to, name))) return ec;
    }
    return {};
}

std::error_code FileSystem::removeItem(const std::string& path) {
    struct stat st {};
    // lstat keeps a link to a folder from being entered: the link itself is unlinked and the
    // folder's contents stay. A missing path is an error.
    if (::lstat(path.c_str(), &st) != 0) return lastError();
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        // rmdir accepts only an empty folder, so the children go first. The first failure stops
        // the walk, and what was removed until then stays removed.
        if (auto ec = listDirectory(path, names)) return ec;
        for (const auto& name : names) {
            if (auto ec = removeItem(paths::join(path, name))) return ec;
        }
        if (::rmdir(path.c_str()) != 0) return lastError();
        return {};
    }
    if (::unlink(path.c_str()) != 0) return lastError();
    return {};
}

std::error_code FileSystem::setPermissions(const std::string& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) return lastError();
    return {};
}

std::error_code FileSystem::listDirectory(const std::string& path, std::vector<std::string>& names) const {
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return lastError();
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // These two entries must be left out, or the recursion in copyItem and removeItem would
        // re-enter the same folder or climb to its parent.
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting makes listings and the walks built on them
    // repeatable.
    std::sort(names.begin(), names.end());
    return {};
}

int FileSystem::openForAppend(const std::string& path, mode_t mode) {
    // With O_APPEND each write goes to the current end of the file, even after another writer has
    // extended it. The mode applies only to a file created here and is narrowed by the umask.
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
}

std::error_code FileSystem::writeToFile(int fd, std::string_view data) {
    return writeAll(fd, data);
}

void FileSystem::closeFile(int fd) {
    ::close(fd);
}

namespace paths {

std::string homeDirectory(const Environment& env) {
    if (auto home = env.get("HOME"); home && !home->empty()) return *home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::vector<std::string> applicationSupportDirectories(const Environment& env) {
    if (auto xdg = env.get("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return {*xdg};
    if (auto home = env.get("HOME"); home && !home->empty()) return {join(*home, ".local/share")};
    // Unlike configDirectory, this does not fall back to the password database or the root, so
    // callers must handle an empty list.
    return {};
}

std::string configDirectory(const Environment& env) {
    if (auto xdg = env.get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return *xdg;
    return join(homeDirectory(env), ".config");
}

std::string join(const std::string& base, const std::string& name) {
    // An empty base adds no slash, which would turn a relative name into one at the root.
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

std::string parent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    // The three results differ: "a" gives an empty string, "/a" and "/" give "/", and "/a/b/"
    // gives "/a" once the trailing slash is gone.
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string fileName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    // The root has no last component, so "/" gives an empty string.
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace paths

}  // namespace quenvale::platform
