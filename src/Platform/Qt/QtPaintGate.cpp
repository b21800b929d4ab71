// Window updates dropped while the server does not answer, and asked for again once it does.
#include "Platform/Qt/QtPaintGate.hpp"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <utility>

namespace quenvale::platform::qt {

QtPaintGate::QtPaintGate(std::function<bool()> answers) : answers_(std::move(answers)) {
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, [this] { retry(); });
    if (qApp) qApp->installEventFilter(this);
}

QtPaintGate::~QtPaintGate() {
    if (qApp) qApp->removeEventFilter(this);
}

// A widget paints, and hands its image to the server, when its top-level window takes an update request.
bool QtPaintGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType() || !answers_ || answers_())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (std::find(held_.begin(), held_.end(), widget) == held_.end()) held_.emplace_back(widget);
    if (!retry_.isActive()) retry_.start(retryMilliseconds);
    return true;
}

void QtPaintGate::retry() {
    if (!answers_()) {
        retry_.start(retryMilliseconds);
        return;
    }
    // The window still holds what it has to paint, and waits for its request: it asks for no other.
    for (auto& widget : std::exchange(held_, {})) {
        if (widget) QCoreApplication::postEvent(widget, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    }
}

}  // namespace quenvale::platform::qt
