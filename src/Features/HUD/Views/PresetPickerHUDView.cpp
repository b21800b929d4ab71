// The preset picker's content widgets, rebuilt from the store and the language whenever either changes.
#include "Features/HUD/Views/PresetPickerHUDView.hpp"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Core/Layout/PresetCatalog.hpp"
#include "Features/HUD/Views/PresetPickerParts.hpp"
#include "Features/MenuBar/Views/WorkspaceMiniatureView.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Qt/QtShrinkingLabel.hpp"
#include "Platform/Qt/QtSwitch.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale::hud_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;
using platform::qt::QtShrinkingLabel;
using platform::qt::QtSymbolImage;

namespace {

// Builds all the picker's content from the store's entries, the inputs and three pieces of view
// state: isEditing_, confirmingReset_ and draggedID_. rebuild() drops the old content and asks the
// make functions for new cards and rows, whose callbacks lead back into the view. Edits to the
// preset list go to the store, whose change signal brings the view back to rebuild(); changes of
// view state call rebuild() directly. Choices about groups and the automatic layout go out through
// the inputs' callbacks. Callbacks can run while a widget being replaced is still handling its
// event, so old content is deleted later, not at once.
QString pickerQString(std::string_view text) {
    // A string_view need not end in a zero byte, so its length is passed along with its data.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The picker's sizes are the desktop's points, one to a logical pixel; a Qt point is 4/3 of a pixel at
// 96 dots per inch, so the same size in Qt points would draw every text a third larger than the cards
// that hold it.
void pickerFont(QWidget* widget, int pointSize, QFont::Weight weight) {
    QFont font = widget->font();
    // A size of 20 becomes 15 Qt points, which is 20 pixels at 96 dots per inch; 13 becomes 9.75,
    // so the fractional setter is needed.
    font.setPointSizeF(pointSize * 0.75);
    font.setWeight(weight);
    widget->setFont(font);
}

QLabel* pickerLabel(const std::string& text, const char* name, int pointSize, QFont::Weight weight,
                    QWidget* parent, const QColor& colour = QtDarkAppearance::text()) {
    auto* label = new QLabel(parent);
    // QLabel guesses the format by default and would render tags in a text as rich text; plain
    // text shows them as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(pickerQString(text));
    label->setObjectName(QString::fromLatin1(name));
    pickerFont(label, pointSize, weight);
    QtDarkAppearance::setTextColour(label, colour);
    return label;
}

// One line that shrinks down to `minimumScale` of its size before it is cut; line breaks show as marks.
QtShrinkingLabel* pickerLineLabel(const std::string& text, const char* name, int pointSize,
                                  QFont::Weight weight, double minimumScale, const QColor& colour,
                                  QWidget* parent) {
    auto* label = new QtShrinkingLabel(QtPlainText::singleLine(text), minimumScale, parent);
    label->setObjectName(QString::fromLatin1(name));
    pickerFont(label, pointSize, weight);
    QtDarkAppearance::setTextColour(label, colour);
    // Mouse events pass through to the widget underneath, so a press on a title clicks or drags
    // its card, or opens the add button's menu, as a press beside it would.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* pickerSymbol(const std::string& name, const QColor& colour, int pixels, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("symbol"));
    label->setPixmap(QtSymbolImage::draw(name, colour, pixels));
    label->setFixedSize(pixels, pixels);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPushButton* pickerPlainButton(const std::string& text, const char* name, QWidget* parent, int pointSize,
                               QFont::Weight weight, const QColor& colour) {
    auto* button = new QPushButton(QtPlainText::label(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    pickerFont(button, pointSize, weight);
    QtDarkAppearance::setTextColour(button, colour);
    return button;
}

// Titles shrink down to this part of their size before they are cut.
constexpr double kPresetPickerTitleMinimumScale = 0.70;

// QString::arg puts the object name in both places marked %1, which keeps the rules off the child
// widgets. The second rule applies when the dynamic property "active" is true; group rows do not
// set that property and keep the first look.
const char* const pickerCardStyle =
    "#%1 { background: rgba(0,0,0,89); border: 1px solid rgba(255,255,255,31); border-radius: 12px; }"
    "#%1[active=\"true\"] { background: rgba(10,132,255,71); border: 1.5px solid rgb(10,132,255); }";

// A card or group row: a click reports, a drag starts a reorder, a drop lands on it, a right click opens
// its menu.
class PresetPickerClickableFrame : public QFrame {
  public:
    // An empty callback turns its gesture off: group rows fill in only onClick and fillMenu, so
    // they can be neither dragged nor dropped on. acceptsDrop is asked while a drag hovers over
    // the frame; onDrop does the work and tells whether the drop was taken.
    std::function<void()> onClick;
    std::function<void()> onDragStart;
    std::function<bool()> onDrop;
    std::function<bool()> acceptsDrop;
    std::function<void(QMenu&)> fillMenu;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressPoint_ = event->position().toPoint();
        // Only a left press arms the click and the drag; pressing another button disarms them.
        pressed_ = event->button() == Qt::LeftButton;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || !onDragStart) return;
        // Sideways and vertical travel are added together: a move of 3 and 2 pixels makes 5 and
        // can still end as a click, while 4 and 2 make 6 and start a drag.
        if ((event->position().toPoint() - pressPoint_).manhattanLength() < 6) return;
        // Disarmed before the drag begins, so that later moves do not start a second one and the
        // release does not count as a click.
        pressed_ = false;
        // This must come before exec(): the cards accept a drop only once beginDrag() has set
        // draggedID_. beginDrag() also rebuilds the view, so from here on this frame belongs to
        // the detached old content, and it is still there to own the drag only because rebuild()
        // uses deleteLater().
        onDragStart();
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData();
        // The text makes hasText() true in dragEnterEvent(). The card to move is found through
        // draggedID_, not by reading this text back.
        mime->setText(property("entryID").toString());
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Leaving the frame before letting go cancels the click. pressed_ is written after the
        // callback returns, so onClick must not delete the frame on the spot.
        if (pressed_ && rect().contains(event->position().toPoint()) && onClick) onClick();
        pressed_ = false;
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasText() && acceptsDrop && acceptsDrop()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (acceptsDrop && acceptsDrop()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        // A drop that onDrop refuses is left unaccepted. An accepted one has already rebuilt the
        // view by the time the event is marked, which again relies on the frame being deleted
        // later.
        if (onDrop && onDrop()) event->acceptProposedAction();
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!fillMenu) return;
        // A new menu is filled at each opening, so its labels follow the current language. exec()
        // blocks until the menu closes, which lets the menu live on the stack.
        QMenu menu;
        fillMenu(menu);
        menu.exec(event->globalPos());
    }

  private:
    QPoint pressPoint_;
    bool pressed_ = false;
};

}  // namespace

// The values follow the field order of Collaborators. The store is shared and stays alive with the
// view, while the language store is a plain pointer that the view does not own.
PresetPickerHUDView::Collaborators PresetPickerHUDView::Collaborators::current() {
    return {PresetStore::shared(), &AppLanguageStore::shared(), &PresetRenamePrompt::run};
}

// Both stores may be null, and then there is nothing to subscribe to. The inputs are taken once: a
// rebuild asks isAutoLayoutOn again, but activePreset and snapGroups stay as they were passed in,
// so showing other groups takes a new view.
PresetPickerHUDView::PresetPickerHUDView(Inputs inputs, Collaborators collaborators, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), collaborators_(std::move(collaborators)) {
    setObjectName(QStringLiteral("presetPickerView"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(20, 20, 20, 20);
    setFixedWidth(480);
    if (collaborators_.store)
        storeToken_ = collaborators_.store->entriesChanged().subscribe([this] { rebuild(); });
    if (collaborators_.languageStore)
        languageToken_ = collaborators_.languageStore->languageChanged().subscribe([this] { rebuild(); });
    rebuild();
}

PresetPickerHUDView::~PresetPickerHUDView() {
    stopObserving();
}

// The subscriptions capture this, so they have to end before the view does. Resetting the tokens
// makes a second call harmless, as when the host calls this first and the destructor calls it
// again.
void PresetPickerHUDView::stopObserving() {
    if (storeToken_ && collaborators_.store) collaborators_.store->entriesChanged().unsubscribe(*storeToken_);
    if (languageToken_ && collaborators_.languageStore)
        collaborators_.languageStore->languageChanged().unsubscribe(*languageToken_);
    storeToken_.reset();
    languageToken_.reset();
}

// Without a language store the picker speaks French.
bool PresetPickerHUDView::isEnglish() const {
    return collaborators_.languageStore && collaborators_.languageStore->language() == AppLanguage::english;
}

std::string PresetPickerHUDView::text(std::string_view french, std::string_view english) const {
    return std::string(isEnglish() ? english : french);
}

// The title comes from the first entry of the preferred kind, so a renamed preset reads here as it
// does on its card. If the user has removed that preset from the list, its localized default title
// remains. Three windows and a preset titled "Work" give "3 windows · Work".
std::string PresetPickerHUDView::snapGroupDetailText(const GroupSummary& group,
                                                     const std::vector<PresetDescriptor>& entries,
                                                     bool isEnglish) {
    // Only exactly one window takes the singular; zero gives "0 windows" or "0 fenêtres".
    std::string count = group.windowCount == 1
                            ? std::string(isEnglish ? "1 window" : "1 fen\u00eatre")
                            : std::to_string(group.windowCount) + (isEnglish ? " windows" : " fen\u00eatres");
    if (!group.preferredPreset) return count;
    std::string title(LayoutEngine::localizedTitle(*group.preferredPreset, isEnglish));
    for (const auto& entry : entries) {
        if (entry.kind == *group.preferredPreset) {
            title = entry.title(isEnglish);
            break;
        }
    }
    return count + " \u00b7 " + title;
}

// Everything is created again under a single content_ widget, so dropping that widget drops all
// the old controls and their connections too. The flags and draggedID_ live in the view itself and
// therefore survive: a pending reset question, for example, is still shown after a language
// change.
void PresetPickerHUDView::rebuild() {
    // The widget that asked for the change may be inside the old content: detach it now, delete it later.
    if (content_) {
        content_->hide();
        // Losing its parent also takes the old content out of outer_, so the new content takes its
        // place and is not stacked below it.
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    outer_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->addWidget(pickerLabel(text("Dispositions", "Presets"), "pickerTitle", 20, QFont::DemiBold,
                                  content_, QtDarkAppearance::secondaryText()));
    header->addStretch();
    auto* edit =
        pickerPlainButton(isEditing_ ? text("Termin\u00e9", "Done") : text("Modifier", "Edit"), "editButton",
                          content_, 14, QFont::DemiBold, QtDarkAppearance::accentText());
    QObject::connect(edit, &QPushButton::clicked, this, [this] { toggleEditing(); });
    header->addWidget(edit);
    column->addLayout(header);

    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(12);
    grid->setHorizontalSpacing(12);
    for (int column = 0; column < 3; ++column) grid->setColumnStretch(column, 1);
    const std::vector<PresetDescriptor> entries =
        collaborators_.store ? collaborators_.store->entries() : std::vector<PresetDescriptor>();
    const int count = static_cast<int>(entries.size());
    // Cards fill rows of three from the left, and the add tile takes the next free cell. With four
    // entries the last card is at row 1, column 0 and the add tile at row 1, column 1; with none,
    // or without a store, the add tile stands alone at row 0, column 0.
    for (int i = 0; i < count; ++i) grid->addWidget(makeCard(entries[i], i, count), i / 3, i % 3);
    grid->addWidget(makeAddCard(), count / 3, count % 3);
    // The cards were made without a parent; joining the column's layout hands them over to
    // content_.
    column->addLayout(grid);

    column->addSpacing(4);
    column->addWidget(makeResetRow());

    if (!inputs_.snapGroups.empty()) {
        column->addSpacing(4);
        auto* section = new QWidget(content_);
        section->setObjectName(QStringLiteral("groupSection"));
        auto* groups = new QVBoxLayout(section);
        groups->setContentsMargins(0, 0, 0, 0);
        groups->setSpacing(8);
        groups->addWidget(pickerLabel(text("Groupes", "Groups"), "groupsTitle", 20, QFont::DemiBold, section,
                                      QtDarkAppearance::secondaryText()));
        for (const auto& group : inputs_.snapGroups) groups->addWidget(makeGroupRow(group));
        column->addWidget(section);
    }

    auto* divider = new QFrame(content_);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    column->addSpacing(8);
    auto* autoRow = new QHBoxLayout();
    auto* autoTexts = new QVBoxLayout();
    autoTexts->setSpacing(4);
    autoTexts->addWidget(pickerLabel(text("Disposition automatique", "Automatic layout"), "autoLayoutTitle",
                                     17, QFont::DemiBold, content_));
    auto* description = pickerLabel(
        text("Les fen\u00eatres se placent automatiquement.", "Windows place themselves automatically."),
        "autoLayoutDescription", 13, QFont::Normal, content_, QtDarkAppearance::secondaryText());
    description->setWordWrap(true);
    autoTexts->addWidget(description);
    autoRow->addLayout(autoTexts, 1);
    auto* toggle = new platform::qt::QtSwitch(QString(), content_);
    toggle->setObjectName(QStringLiteral("autoLayoutSwitch"));
    // The state is set before the signal is connected, so drawing the switch does not report a
    // change to the host. Without isAutoLayoutOn it shows as off.
    toggle->setChecked(inputs_.isAutoLayoutOn && inputs_.isAutoLayoutOn());
    QObject::connect(toggle, &QCheckBox::toggled, this, [this](bool on) {
        if (inputs_.setAutoLayoutOn) inputs_.setAutoLayoutOn(on);
    });
    autoRow->addWidget(toggle);
    column->addLayout(autoRow);
    // Layouts leave hidden widgets out, so the content must be shown before adjustSize() measures
    // the new height. The width stays at 480.
    content_->show();
    adjustSize();
}

// index and count are the card's place at this rebuild, and the move buttons and the drop target
// hold on to that index. They stay right because a change to the list publishes and leads to new
// cards.
QWidget* PresetPickerHUDView::makeCard(const PresetDescriptor& entry, int index, int count) {
    const bool active = inputs_.activePreset && *inputs_.activePreset == entry.kind;
    auto* card = new PresetPickerClickableFrame();
    card->setObjectName(QStringLiteral("presetCard"));
    // Set before the style sheet, whose active rule reads this property when the style is applied.
    // A later change of the property alone would not restyle the card.
    card->setProperty("active", active);
    card->setProperty("entryID", pickerQString(entry.id.uuidString()));
    card->setStyleSheet(QString::fromLatin1(pickerCardStyle).arg(QStringLiteral("presetCard")));
    card->setAcceptDrops(true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->addWidget(new PresetPickerThumbnailView(entry.kind, active, card));
    auto* title = pickerLineLabel(entry.title(isEnglish()), "presetTitle", 15, QFont::DemiBold,
                                  kPresetPickerTitleMinimumScale, QtDarkAppearance::text(), card);
    column->addWidget(title);
    if (isEditing_) {
        auto* controls = new QHBoxLayout();
        controls->setSpacing(10);
        // White at 85 %, or 25 % when the button cannot act.
        const auto iconButton = [&](const char* name, const char* symbolName, bool disabled,
                                    std::function<void()> act) {
            auto* button = new QToolButton(card);
            button->setObjectName(QString::fromLatin1(name));
            button->setAccessibleName(QString::fromLatin1(symbolName));
            QIcon icon;
            icon.addPixmap(QtSymbolImage::draw(symbolName, QtDarkAppearance::withAlpha(Qt::white, 0.85), 16),
                           QIcon::Normal);
            icon.addPixmap(QtSymbolImage::draw(symbolName, QtDarkAppearance::withAlpha(Qt::white, 0.25), 16),
                           QIcon::Disabled);
            button->setIcon(icon);
            button->setIconSize(QSize(16, 16));
            button->setFixedSize(22, 22);
            button->setAutoRaise(true);
            button->setEnabled(!disabled);
            QObject::connect(button, &QToolButton::clicked, this, [act = std::move(act)] { act(); });
            return button;
        };
        // Copied, because entry belongs to a list local to rebuild() that no longer exists when a
        // button is clicked.
        const platform::Uuid id = entry.id;
        // Being disabled at the ends keeps the target in range: of three cards, the first cannot
        // ask for -1 nor the last for 3, and the middle one asks for 0 or 2. A lone card has both
        // arrows disabled. The store is used unchecked here because cards exist only when a store
        // supplied their entries.
        controls->addWidget(iconButton("moveUpButton", "arrow.up", index == 0,
                                       [this, id, index] { collaborators_.store->move(id, index - 1); }));
        controls->addWidget(iconButton("moveDownButton", "arrow.down", index == count - 1,
                                       [this, id, index] { collaborators_.store->move(id, index + 1); }));
        controls->addStretch();
        controls->addWidget(iconButton("renameButton", "pencil", false, [this, id] { requestRename(id); }));
        controls->addWidget(iconButton("deleteButton", "trash", false, [this, id] { remove(id); }));
        column->addLayout(controls);
    }
    // With no drag under way draggedID_ is empty and equals no id, so no card is dimmed. The card
    // takes ownership of the effect.
    if (draggedID_ == entry.id) {
        auto* dim = new QGraphicsOpacityEffect(card);
        dim->setOpacity(0.5);
        card->setGraphicsEffect(dim);
    }
    const LayoutEngine::LayoutPreset kind = entry.kind;
    const platform::Uuid id = entry.id;
    // While editing, a click on a card does nothing, so reaching for its small buttons cannot
    // apply the layout by accident. Dragging and the context menu work in both modes.
    card->onClick = [this, kind] {
        if (!isEditing_ && inputs_.onSelect) inputs_.onSelect(kind);
    };
    card->onDragStart = [this, id] { beginDrag(id); };
    // Only a drag begun on one of this view's cards sets draggedID_, so text dragged in from
    // elsewhere is refused when none has begun.
    card->acceptsDrop = [this] { return draggedID_.has_value(); };
    card->onDrop = [this, index] { return dropOnCard(index); };
    card->fillMenu = [this, id](QMenu& menu) {
        QObject::connect(menu.addAction(pickerQString(text("Renommer", "Rename"))), &QAction::triggered, this,
                         [this, id] { requestRename(id); });
        QObject::connect(menu.addAction(pickerQString(text("Supprimer", "Delete"))), &QAction::triggered,
                         this, [this, id] { remove(id); });
    };
    return card;
}

// Offers the kinds the store reports as available. When there are none, or no store, a plain tile
// with a notice takes the same grid cell instead of a button with an empty menu.
QWidget* PresetPickerHUDView::makeAddCard() {
    const auto available = collaborators_.store ? collaborators_.store->availableKinds()
                                                : std::vector<LayoutEngine::LayoutPreset>();
    if (available.empty()) {
        auto* tile = new QWidget();
        tile->setObjectName(QStringLiteral("allShownTile"));
        tile->setMinimumHeight(72);
        auto* column = new QVBoxLayout(tile);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        column->addWidget(pickerSymbol("checkmark.circle", QtDarkAppearance::secondaryText(), 22, tile), 0,
                          Qt::AlignHCenter);
        auto* label =
            pickerLabel(text("Toutes les dispositions sont affich\u00e9es", "All layouts are shown"),
                        "allShownLabel", 12, QFont::Normal, tile, QtDarkAppearance::secondaryText());
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        return tile;
    }
    auto* add = new QToolButton();
    add->setObjectName(QStringLiteral("addCard"));
    add->setAccessibleName(pickerQString(text("Nouvelle disposition", "New layout")));
    // A tool button computes its size from its own text and icon, not from the labels laid out
    // inside it, so the height and the stretching are set by hand.
    add->setMinimumHeight(72);
    add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    add->setPopupMode(QToolButton::InstantPopup);
    auto* addColumn = new QVBoxLayout(add);
    addColumn->setContentsMargins(14, 14, 14, 14);
    addColumn->setSpacing(8);
    addColumn->addStretch();
    addColumn->addWidget(pickerSymbol("plus", QtDarkAppearance::accentText(), 22, add), 0, Qt::AlignHCenter);
    auto* addTitle =
        pickerLineLabel(text("Nouvelle disposition", "New layout"), "addCardTitle", 13, QFont::DemiBold,
                        kPresetPickerTitleMinimumScale, QtDarkAppearance::accentText(), add);
    addTitle->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    addColumn->addWidget(addTitle);
    addColumn->addStretch();
    add->setStyleSheet(
        QStringLiteral("#addCard { background: rgba(255,255,255,10); border: 1px dashed "
                       "rgba(255,255,255,64); border-radius: 12px; }"
                       "#addCard::menu-indicator { image: none; }"));
    // setMenu() does not take ownership; the button as parent is what deletes the menu along with
    // the old content.
    auto* menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("addMenu"));
    for (const auto kind : available) {
        // The menu has entries only if the store exists, so the action can use it directly. The
        // new card appears through the store's change signal.
        QObject::connect(menu->addAction(pickerQString(LayoutEngine::localizedTitle(kind, isEnglish()))),
                         &QAction::triggered, this, [this, kind] { collaborators_.store->add(kind); });
    }
    add->setMenu(menu);
    return add;
}

// Restoring takes two steps, both drawn in the same row: the link only sets confirmingReset_, and
// the next rebuild shows the question with its two answers in the link's place.
QWidget* PresetPickerHUDView::makeResetRow() {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("resetRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!confirmingReset_) {
        auto* link =
            pickerPlainButton(text("Restaurer les dispositions par d\u00e9faut", "Restore default layouts"),
                              "resetLink", row, 12, QFont::Medium, QtDarkAppearance::secondaryText());
        QObject::connect(link, &QPushButton::clicked, this, [this] {
            confirmingReset_ = true;
            rebuild();
        });
        layout->addWidget(link);
    } else {
        layout->addWidget(
            pickerLabel(text("Restaurer les dispositions par d\u00e9faut ?", "Restore default layouts?"),
                        "resetQuestion", 12, QFont::Normal, row, QtDarkAppearance::secondaryText()));
        auto* confirm = pickerPlainButton(text("Restaurer", "Restore"), "resetConfirm", row, 12,
                                          QFont::DemiBold, QtDarkAppearance::accentText());
        QObject::connect(confirm, &QPushButton::clicked, this, [this] {
            // Cleared before the reset, since the store's signal may rebuild the view during the
            // call and must already find the question closed. The rebuild afterwards brings the
            // link back even if the reset publishes nothing.
            confirmingReset_ = false;
            collaborators_.store->resetToDefaults();
            rebuild();
        });
        layout->addWidget(confirm);
        auto* cancel = pickerPlainButton(text("Annuler", "Cancel"), "resetCancel", row, 12, QFont::Normal,
                                         QtDarkAppearance::secondaryText());
        QObject::connect(cancel, &QPushButton::clicked, this, [this] {
            confirmingReset_ = false;
            rebuild();
        });
        layout->addWidget(cancel);
    }
    layout->addStretch();
    return row;
}

// Unlike a card, a row reacts to a click while editing too. Its name and detail use a minimum
// scale of 1.0, so they are cut at full size and do not shrink.
QWidget* PresetPickerHUDView::makeGroupRow(const GroupSummary& group) {
    auto* row = new PresetPickerClickableFrame();
    row->setObjectName(QStringLiteral("groupRow"));
    row->setProperty("groupID", pickerQString(group.id));
    row->setStyleSheet(QString::fromLatin1(pickerCardStyle).arg(QStringLiteral("groupRow")));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* miniature = new WorkspaceMiniatureView(group.previewZones, false);
    miniature->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(miniature, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(
        pickerLineLabel(group.name, "groupName", 15, QFont::DemiBold, 1.0, QtDarkAppearance::text(), row));
    const std::vector<PresetDescriptor> entries =
        collaborators_.store ? collaborators_.store->entries() : std::vector<PresetDescriptor>();
    texts->addWidget(pickerLineLabel(snapGroupDetailText(group, entries, isEnglish()), "groupDetail", 13,
                                     QFont::Normal, 1.0, QtDarkAppearance::secondaryText(), row));
    layout->addLayout(texts, 1);
    // The callbacks keep their own copy of the id rather than a reference to the group passed in.
    const std::string id = group.id;
    row->onClick = [this, id] {
        if (inputs_.onSelectGroup) inputs_.onSelectGroup(id);
    };
    row->fillMenu = [this, id](QMenu& menu) {
        QObject::connect(menu.addAction(pickerQString(text("Renommer", "Rename"))), &QAction::triggered, this,
                         [this, id] { renameGroup(id); });
        menu.addSeparator();
        QObject::connect(menu.addAction(pickerQString(text("Supprimer", "Delete"))), &QAction::triggered,
                         this, [this, id] { removeGroup(id); });
    };
    return row;
}

// Forgetting the dragged card here brings back its full opacity when a drag ended without landing
// on a card.
void PresetPickerHUDView::toggleEditing() {
    isEditing_ = !isEditing_;
    draggedID_.reset();
    rebuild();
}

// The prompt opens with the custom title if there is one, otherwise with the default name in the
// current language. An id no longer in the list opens no prompt.
void PresetPickerHUDView::requestRename(const platform::Uuid& id) {
    if (!collaborators_.store || !collaborators_.renamePrompt) return;
    for (const auto& entry : collaborators_.store->entries()) {
        if (entry.id != id) continue;
        const std::string current = entry.customTitle
                                        ? *entry.customTitle
                                        : std::string(LayoutEngine::localizedTitle(entry.kind, isEnglish()));
        // Cancelling gives no answer and leaves the title alone, while a blank answer is still an
        // answer and goes to the store. The return that follows ends the loop, so the entries are
        // not walked further once the rename may have changed them.
        if (auto answer = collaborators_.renamePrompt(current, isEnglish()))
            collaborators_.store->rename(id, *answer);
        return;
    }
}

// No rebuild here: the card disappears when the store publishes the change.
void PresetPickerHUDView::remove(const platform::Uuid& id) {
    if (collaborators_.store) collaborators_.store->remove(id);
}

// The new name goes to the host only. inputs_.snapGroups is not touched, so this view's row keeps
// its old name.
void PresetPickerHUDView::renameGroup(const std::string& id) {
    if (!inputs_.onRenameGroup || !collaborators_.renamePrompt) return;
    for (const auto& group : inputs_.snapGroups) {
        if (group.id != id) continue;
        if (auto answer = collaborators_.renamePrompt(group.name, isEnglish()))
            inputs_.onRenameGroup(id, *answer);
        return;
    }
}

void PresetPickerHUDView::removeGroup(const std::string& id) {
    if (inputs_.onRemoveGroup) inputs_.onRemoveGroup(id);
}

// The id is recorded first because makeCard() compares it with each entry to choose the card to
// dim.
void PresetPickerHUDView::beginDrag(const platform::Uuid& id) {
    draggedID_ = id;
    rebuild();
}

bool PresetPickerHUDView::dropOnCard(int index) {
    // The delegate works on draggedID_ itself through a pointer and clears it only after the move.
    // If the store publishes during the move, that rebuild still draws the card dimmed, and the
    // one after the drop draws it at full opacity.
    PresetReorderDropDelegate delegate{index, &draggedID_, [this](const platform::Uuid& id, int target) {
                                           if (collaborators_.store) collaborators_.store->move(id, target);
                                       }};
    const bool dropped = delegate.performDrop();
    // A move that changes nothing publishes nothing; the dimmed card must come back all the same.
    if (dropped) rebuild();
    return dropped;
}

}  // namespace quenvale::hud_views
