// A one-line label whose text, when it does not fit, first shrinks down to a minimum scale of its font and
// only then is cut with an ellipsis. The text is always plain: markup in it is shown as written.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace quenvale::platform::qt {

class QtShrinkingLabel : public QLabel {
  public:
    QtShrinkingLabel(const QString& text, double minimumScale, QWidget* parent = nullptr);

    struct Fit {
        double pointSize = 0;
        QString text;  // the whole text, or its elided form
    };
    // How the text is drawn in `width` pixels.
    Fit fit(int width) const;
    double minimumScale() const { return minimumScale_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double minimumScale_;
};

}  // namespace quenvale::platform::qt
