// Where the program keeps its files and how its user-defaults keys are named.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Environment.hpp"

namespace quenvale {

// Computes paths and keys only; every store creates the folders and files it needs itself.
class ProductIdentity {
  public:
    ProductIdentity() = delete;

    // The application folder: "Quenvale" in the user's application-support folder.
    static std::string applicationSupportDirectory(const platform::Environment& environment);
    // The same, from the current platform's environment (the process environment when none is installed).
    static std::string applicationSupportDirectory();

    // The former product's folder beside it, read only by the one-time migration.
    static std::string previousApplicationSupportDirectory(const platform::Environment& environment);
    static std::string previousApplicationSupportDirectory();

    static std::string defaultsKey(std::string_view name);

  private:
    static std::string applicationSupportBase(const platform::Environment& environment);
};

}  // namespace quenvale
