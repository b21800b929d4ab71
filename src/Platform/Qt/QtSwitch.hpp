// A switch: an on/off control drawn as a track with a knob, with its text beside it. It is a check box
// to everything else (signals, state, accessibility), and the whole of it reacts to a click.
#pragma once

#include <QCheckBox>

namespace quenvale::platform::qt {

class QtSwitch : public QCheckBox {
  public:
    explicit QtSwitch(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

  private:
    static constexpr int kTrackWidth = 36;
    static constexpr int kTrackHeight = 20;
    static constexpr int kSpacing = 8;
};

}  // namespace quenvale::platform::qt
