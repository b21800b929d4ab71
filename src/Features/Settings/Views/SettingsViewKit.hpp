// Building blocks of the settings window's widgets: the section card, the rebuilt scrolling tab page and
// a few small widget makers.
#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QFrame>
#include <QPointer>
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
    ~SettingsSectionCard() override;
    void addItem(QWidget* item);
    QVBoxLayout* itemsLayout() const { return items_; }

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The shadow reaches past the card's own rectangle, where only the parent paints: the parent draws
    // it under the card.
    void followParent();
    void paintShadow(QWidget* host) const;

    QFrame* frame_ = nullptr;
    QVBoxLayout* items_ = nullptr;
    QPointer<QWidget> shadowHost_;
};

// Every label shows its text as written: markup from a stored name or another application is not read.
// A caption in the card-caption style: smallest font, semibold, upper case, spaced letters.
QLabel* makeCardCaption(const std::string& text, QWidget* parent = nullptr);
// A label in the caption font and the secondary colour, or in `colour`.
QLabel* makeCaption(const std::string& text, const char* objectName,
                    std::optional<QColor> colour = std::nullopt);
QLabel* makeLabel(const std::string& text, const char* objectName);
// A name on one line: its line breaks are shown as marks.
QLabel* makeNameLabel(const std::string& text, const char* objectName, bool caption = false);
QPushButton* makeButton(const std::string& text, const char* objectName);
// One choice of a segmented control: checkable, and filled with the accent colour while it is the choice,
// so that the choice shows at a glance.
QPushButton* makeSegment(const std::string& text, const char* objectName, bool checked);
// A borderless button showing a symbol ("trash"), with its tooltip as accessible name.
QPushButton* makeSymbolButton(const char* symbolName, const char* objectName, const std::string& toolTip);
// A row: left widget, stretch, right widget.
QWidget* makeRow(QWidget* left, QWidget* right);

// A tab page: a vertical scroll area whose content is built again from the model whenever it changes.
// The mouse wheel scrolls the page: a slider, spin box or combo box takes it only once it has the
// keyboard focus, so that scrolling past a control never changes a setting.
class RebuiltTabPage : public QWidget {
  public:
    explicit RebuiltTabPage(QWidget* parent = nullptr);
    // Builds the content later on the event loop, once however many changes arrive; a widget that
    // caused the change is never deleted inside its own signal.
    void scheduleRebuild();
    void rebuildNow();
    // How far the page is scrolled down, in pixels; a rebuild keeps it.
    int scrollPosition() const;
    void setScrollPosition(int position);

  protected:
    virtual void build(QVBoxLayout* layout) = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Margins of the content column: top/bottom and left/right.
    void setContentMargins(int vertical, int horizontal);

  private:
    QScrollArea* scroll_ = nullptr;
    // Where the page was scrolled to, kept across rebuilds.
    int scrolled_ = 0;
    bool rebuildPending_ = false;
    int vertical_ = 10;
    int horizontal_ = 14;
};

}  // namespace quenvale::settings_views
