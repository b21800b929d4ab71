// Holds the toolkit's painting back while the display server does not answer. Qt waits for the server
// without a bound before it paints into a window it drew before (its shared-memory images are the server's
// to read until then): a window that repaints while the server is stopped would hold the main thread, and
// with it every request and signal, until the server runs again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QEvent;

namespace quenvale::platform::qt {

class QtPaintGate final : public QObject {
  public:
    // `answers` tells, within a bound, whether the server answers now. Installed on the application.
    explicit QtPaintGate(std::function<bool()> answers);
    ~QtPaintGate() override;
    QtPaintGate(const QtPaintGate&) = delete;
    QtPaintGate& operator=(const QtPaintGate&) = delete;

    // How often a held-back window asks again whether the server answers.
    static constexpr int retryMilliseconds = 250;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void retry();

    std::function<bool()> answers_;
    std::vector<QPointer<QWidget>> held_;
    QTimer retry_;
};

}  // namespace quenvale::platform::qt
