// Files and folders with the modes the program relies on: folders 0700, files 0600 from creation.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "Platform/Environment.hpp"
#include "Platform/PropertyValue.hpp"

namespace quenvale::platform {

// Failures of our own making, beside the system's error numbers.
enum class FileError {
    // A FIFO, device, socket or folder where a file is read: reading it could block or never end.
    notRegularFile = 1,
};
const std::error_category& fileErrorCategory();
std::error_code make_error_code(FileError error);

// Virtual so tests can inject failures (as root, permissions alone cannot make a read fail).
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    virtual bool exists(const std::string& path) const;
    virtual bool isDirectory(const std::string& path) const;
    // A file (not a folder) that this process may run.
    virtual bool isExecutableFile(const std::string& path) const;
    // Creates the folder and its missing parents with `mode`; an existing folder is fine.
    virtual std::error_code createDirectories(const std::string& path, mode_t mode = 0700);
    // What a read takes at most unless told otherwise: every file the program reads is one of its own
    // small documents.
    static constexpr size_t defaultReadLimit = 16 << 20;
    // Opens without waiting and reads only a regular file: anything else fails with
    // FileError::notRegularFile (a folder with EISDIR). A file larger than `maxBytes` is not read: it
    // fails with EFBIG (file_too_large), and no more than `maxBytes` bytes are ever read.
    virtual std::error_code readFile(const std::string& path, Bytes& out,
                                     size_t maxBytes = defaultReadLimit) const;
    // Writes to a temporary file created with `mode` beside the target, flushes it to the disk, renames it
    // over the target and flushes the folder. A symbolic link at `path` stays: its target is replaced.
    virtual std::error_code writeFileAtomically(const std::string& path, std::string_view data,
                                                mode_t mode = 0600);
    // Fails with EEXIST when the target exists.
    virtual std::error_code moveItem(const std::string& from, const std::string& to);
    // Fails with EEXIST when the target exists. Folders are copied with their contents.
    virtual std::error_code copyItem(const std::string& from, const std::string& to);
    virtual std::error_code removeItem(const std::string& path);
    virtual std::error_code setPermissions(const std::string& path, mode_t mode);
    virtual std::error_code listDirectory(const std::string& path, std::vector<std::string>& names) const;
    // Opens for appending, creating the file with `mode` when missing. Returns a file descriptor or -1.
    virtual int openForAppend(const std::string& path, mode_t mode = 0600);
    // Writes all of `data` to a descriptor from openForAppend, retrying short writes.
    virtual std::error_code writeToFile(int fd, std::string_view data);
    virtual void closeFile(int fd);

    // Removes the temporary files that atomic writes into `folder` left behind (a kill between the write
    // and the rename); returns their names. Only one program may write there while it runs.
    std::vector<std::string> removeAtomicWriteLeftovers(const std::string& folder);
    static bool isAtomicWriteLeftover(std::string_view name);

    std::error_code writeFileAtomically(const std::string& path, const Bytes& data, mode_t mode = 0600) {
        return writeFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode);
    }
};

// Where per-user files live, from the environment.
namespace paths {
// $HOME, else the password database's home, else "/".
std::string homeDirectory(const Environment& env);
// The user's application-support folders: $XDG_DATA_HOME when absolute, else $HOME/.local/share;
// empty when neither is set.
std::vector<std::string> applicationSupportDirectories(const Environment& env);
// $XDG_CONFIG_HOME when absolute, else the home folder's ".config".
std::string configDirectory(const Environment& env);
std::string join(const std::string& base, const std::string& name);
std::string parent(const std::string& path);
std::string fileName(const std::string& path);
}  // namespace paths

}  // namespace quenvale::platform

template <>
struct std::is_error_code_enum<quenvale::platform::FileError> : std::true_type {};
