// Views the Qt backend can host in the popover and panels: each makes the widget that shows it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <QWidget>

#include "Platform/StatusItem.hpp"

namespace quenvale::platform::qt {

class QtHostedView : public HostedView {
  public:
    // A new widget showing this view; the host takes it over and may make several over time.
    virtual std::unique_ptr<QWidget> makeWidget() const = 0;
};

// A hosted view whose widget comes from a function.
class QtWidgetView final : public QtHostedView {
  public:
    QtWidgetView(std::string name, std::function<std::unique_ptr<QWidget>()> make)
        : name_(std::move(name)), make_(std::move(make)) {}
    std::string viewName() const override { return name_; }
    std::unique_ptr<QWidget> makeWidget() const override { return make_ ? make_() : nullptr; }

  private:
    std::string name_;
    std::function<std::unique_ptr<QWidget>()> make_;
};

}  // namespace quenvale::platform::qt
