// Building blocks of the settings window's widgets: the section card, the rebuilt scrolling tab page and
// a few small widget makers.
#pragma once

#include <optional>
#include <string>

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quenvale::settings_views {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A rounded card grouping controls under an optional upper-case caption, with space above it.
class SettingsSectionCard : public QWidget {
  public:
    struct Style {
        std::optional<std::string> title;
        double titleSpacing = 10;
        double itemSpacing = 10;
        double spacingBefore = 14;
    };

    explicit SettingsSectionCard(const Style& style, QWidget* parent = nullptr);
    void addItem(QWidget* item);
    QVBoxLayout* itemsLayout() const { return items_; }

  private:
    QVBoxLayout* items_ = nullptr;
};

// A caption in the card-caption style: smallest font, semibold, upper case, spaced letters.
QLabel* makeCardCaption(const std::string& text, QWidget* parent = nullptr);
// A label in the caption font; `secondary` dims it, `colour` overrides.
QLabel* makeCaption(const std::string& text, const char* objectName, const char* colour = nullptr);
QLabel* makeLabel(const std::string& text, const char* objectName);
QPushButton* makeButton(const std::string& text, const char* objectName);
// A row: left widget, stretch, right widget.
QWidget* makeRow(QWidget* left, QWidget* right);

// A tab page: a vertical scroll area whose content is built again from the model whenever it changes.
class RebuiltTabPage : public QWidget {
  public:
    explicit RebuiltTabPage(QWidget* parent = nullptr);
    // Builds the content later on the event loop, once however many changes arrive; a widget that
    // caused the change is never deleted inside its own signal.
    void scheduleRebuild();
    void rebuildNow();

  protected:
    virtual void build(QVBoxLayout* layout) = 0;
    // Margins of the content column: top/bottom and left/right.
    void setContentMargins(int vertical, int horizontal);

  private:
    QScrollArea* scroll_ = nullptr;
    bool rebuildPending_ = false;
    int vertical_ = 10;
    int horizontal_ = 14;
};

}  // namespace quenvale::settings_views
