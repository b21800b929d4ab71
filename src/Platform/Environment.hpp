// Environment variables behind an interface, so tests can hand in their own.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quenvale::platform {

// Lets code read variables through one interface, whether they come from the running process or
// from a map held in memory. Changes made to the map stay in that object and do not reach the
// process environment.
class Environment {
  public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class ProcessEnvironment final : public Environment {
  public:
    std::optional<std::string> get(const std::string& name) const override;
};

class MapEnvironment final : public Environment {
  public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> get(const std::string& name) const override;
    // Replaces any earlier value; an empty one still counts as set.
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }
    void unset(const std::string& name) { values_.erase(name); }

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace quenvale::platform
