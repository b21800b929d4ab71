// A temporary folder for one test, removed with its contents afterwards.
#pragma once

#include <string>

namespace quenvale::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The permission bits of a file, or -1.
int fileMode(const std::string& path);

}  // namespace quenvale::testing
