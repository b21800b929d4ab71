// The menu bar popover's widgets.
#include "Features/MenuBar/Views/MenuBarView.hpp"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"
#include "Services/Persistence/PresetStore.hpp"

namespace quenvale {

namespace menubarview {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kAccent(10, 132, 255);
const QColor kGreen(48, 209, 88);
const QColor kOrange(255, 159, 10);

// A preset's zones in unit coordinates of the drawing, y down; the same drawing on every screen.
std::vector<QRectF> presetUnitRects(LayoutEngine::LayoutPreset preset) {
    using P = LayoutEngine::LayoutPreset;
    switch (preset) {
        case P::twoColumns:
            return {{0, 0, 0.49, 1}, {0.51, 0, 0.49, 1}};
        case P::threeColumns:
            return {{0, 0, 0.32, 1}, {0.34, 0, 0.32, 1}, {0.68, 0, 0.32, 1}};
        case P::topBottom:
            return {{0, 0, 1, 0.49}, {0, 0.51, 1, 0.49}};
        case P::mainStackRight:
            return {{0, 0, 0.62, 1}, {0.64, 0, 0.36, 0.49}, {0.64, 0.51, 0.36, 0.49}};
        case P::mainStackLeft:
            return {{0, 0, 0.36, 0.49}, {0, 0.51, 0.36, 0.49}, {0.38, 0, 0.62, 1}};
        case P::grid2x2:
            return {
                {0, 0, 0.49, 0.49}, {0.51, 0, 0.49, 0.49}, {0, 0.51, 0.49, 0.49}, {0.51, 0.51, 0.49, 0.49}};
        case P::fourColumns:
            return {{0, 0, 0.235, 1}, {0.255, 0, 0.235, 1}, {0.51, 0, 0.235, 1}, {0.765, 0, 0.235, 1}};
        case P::mainCenter:
            return {{0, 0, 0.24, 1}, {0.26, 0, 0.48, 1}, {0.76, 0, 0.24, 1}};
    }
    return {};
}

// The preset's schematic: its zones inset by 6 points left and right and 4 above and below.
QPixmap presetPreview(LayoutEngine::LayoutPreset preset, bool isActive, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width() - 12;
    const double h = size.height() - 8;
    for (const QRectF& unit : presetUnitRects(preset)) {
        const QRectF frame = QRectF(unit.x() * w + 6, unit.y() * h + 4, unit.width() * w, unit.height() * h)
                                 .adjusted(1, 1, -1, -1);
        QColor fill = isActive ? kAccent : QColor(Qt::white);
        fill.setAlphaF(isActive ? 0.20 : 0.12);
        QColor stroke = isActive ? kAccent : QColor(Qt::white);
        stroke.setAlphaF(isActive ? 0.90 : 0.50);
        p.setBrush(fill);
        p.setPen(QPen(stroke, 1));
        p.drawRoundedRect(frame, 2, 2);
    }
    return pixmap;
}

// Zones given as fractions of a screen, y from the bottom, in a small rounded frame.
QPixmap workspaceMiniature(const std::vector<MenuBarViewModel::PreviewZone>& zones, bool isActive) {
    const QSize size(46, 30);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background(Qt::gray);
    background.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 3, 3);
    QColor fill = isActive ? kAccent : QColor(Qt::gray);
    fill.setAlphaF(0.45);
    p.setBrush(fill);
    for (const auto& zone : zones) {
        const platform::Rect r = zone.rect(platform::Size{double(size.width()), double(size.height())}, 1);
        const double zw = std::max(2.0, r.width());
        const double zh = std::max(2.0, r.height());
        p.drawRoundedRect(QRectF(r.midX() - zw / 2, r.midY() - zh / 2, zw, zh), 2, 2);
    }
    return pixmap;
}

QLabel* label(const std::string& text, const char* name, QWidget* parent, int pointSize = 0,
              bool bold = false) {
    auto* l = new QLabel(qs(text), parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    if (pointSize > 0 || bold) {
        QFont f = l->font();
        if (pointSize > 0) f.setPointSize(pointSize);
        f.setBold(bold);
        l->setFont(f);
    }
    return l;
}

QFrame* sectionCard(const std::string& title, const char* name, QWidget* parent, QVBoxLayout*& content) {
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(255,255,255,0.05); border: 1px solid "
                                       "rgba(255,255,255,0.08); border-radius: 10px; }")
                            .arg(name));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* heading = label(title, "sectionTitle", card, 9, true);
    heading->setText(heading->text().toUpper());
    layout->addWidget(heading);
    content = new QVBoxLayout();
    content->setSpacing(7);
    layout->addLayout(content);
    return card;
}

// The popover's body, rebuilt from the model after every change it observes or causes.
class MenuBarWidget final : public QFrame {
  public:
    explicit MenuBarWidget(std::shared_ptr<MenuBarViewModel> model) : model_(std::move(model)) {
        setObjectName("MenuBarView");
        setFixedWidth(static_cast<int>(MenuBarViewModel::width));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        subscribe();
        rebuild();
    }
    ~MenuBarWidget() override { unsubscribe(); }

  private:
    void subscribe() {
        const auto& in = model_->input();
        const auto later = [this] { scheduleRebuild(); };
        if (in.languageStore) {
            languageToken_ = in.languageStore->languageChanged().subscribe(later);
        }
        if (in.settingsStore) settingsToken_ = in.settingsStore->didChange().subscribe(later);
        if (in.blacklistManager)
            blacklistToken_ = in.blacklistManager->excludedBundleIdentifiersDidChange().subscribe(later);
        if (in.presetStore) presetToken_ = in.presetStore->entriesChanged().subscribe(later);
    }
    void unsubscribe() {
        const auto& in = model_->input();
        if (in.languageStore && languageToken_)
            in.languageStore->languageChanged().unsubscribe(languageToken_);
        if (in.settingsStore && settingsToken_) in.settingsStore->didChange().unsubscribe(settingsToken_);
        if (in.blacklistManager && blacklistToken_) {
            in.blacklistManager->excludedBundleIdentifiersDidChange().unsubscribe(blacklistToken_);
        }
        if (in.presetStore && presetToken_) in.presetStore->entriesChanged().unsubscribe(presetToken_);
    }
    // A control may be the sender of the change, so its widget goes on the next turn of the loop.
    void scheduleRebuild() {
        if (rebuildPending_) return;
        rebuildPending_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildPending_ = false;
            rebuild();
        });
    }
    void act(std::function<void(MenuBarViewModel&)> action) {
        auto model = model_;
        action(*model);
        scheduleRebuild();
    }

    void rebuild() {
        if (body_) {
            body_->hide();
            body_->deleteLater();
        }
        body_ = new QWidget(this);
        layout()->addWidget(body_);
        const auto c = model_->content();
        auto* v = new QVBoxLayout(body_);
        v->setContentsMargins(14, 14, 14, 14);
        v->setSpacing(10);
        const QString fill = c.panelFill == MenuBarViewModel::PanelFill::windowBackground ? "#1e1e1e"
                             : c.panelFill == MenuBarViewModel::PanelFill::black94        ? "rgba(0,0,0,0.94)"
                                                                                   : "rgba(0,0,0,0.88)";
        setStyleSheet(
            QStringLiteral(
                "QFrame#MenuBarView { background: %1; border: 1px solid rgba(255,255,255,%2); "
                "border-radius: 18px; } QLabel, QCheckBox { color: white; }"
                "QPushButton, QToolButton { background: rgba(255,255,255,0.07); color: white; border: 1px "
                "solid rgba(255,255,255,0.08); border-radius: 8px; padding: 4px; }"
                "QToolButton:checked { background: rgba(10,132,255,0.2); border: 2px solid #0a84ff; }"
                "QPushButton:disabled, QToolButton:disabled { color: rgba(255,255,255,0.35); }")
                .arg(fill)
                .arg(c.highContrastBorder ? "0.22" : "0.12"));

        addHeader(v, c);
        addStatusCard(v, c);
        if (c.accessibilityCallout) addCallout(v, *c.accessibilityCallout);
        addLayouts(v, c.layouts);
        if (c.workspace) addWorkspace(v, *c.workspace);
        if (c.groups) addGroups(v, *c.groups);
        addActions(v, c.actions);
        if (c.renameSheet) addRenameSheet(v, *c.renameSheet);
        v->addStretch(1);
        body_->show();
    }

    void addHeader(QVBoxLayout* v, const MenuBarViewModel::Content& c) {
        auto* top = new QHBoxLayout();
        top->addWidget(label(c.header.productName, "productName", body_, 16, true));
        top->addStretch(1);
        top->addWidget(label(c.header.version, "appVersion", body_, 9));
        v->addLayout(top);
        auto* status = new QHBoxLayout();
        auto* dot = new QLabel(body_);
        dot->setObjectName(c.header.isTrusted ? "accessibilityDot.green" : "accessibilityDot.orange");
        dot->setFixedSize(6, 6);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                               .arg((c.header.isTrusted ? kGreen : kOrange).name()));
        status->addWidget(dot);
        status->addWidget(label(c.header.accessibilityStatusLabel, "accessibilityStatusLabel", body_, 9));
        status->addStretch(1);
        v->addLayout(status);
    }

    void addStatusCard(QVBoxLayout* v, const MenuBarViewModel::Content& c) {
        auto* card = new QFrame(body_);
        card->setObjectName("statusCard");
        auto* h = new QHBoxLayout(card);
        auto* symbol = label(c.statusCard.status.symbolName, "statusSymbol", card);
        symbol->setStyleSheet(
            QStringLiteral("color: %1;").arg((c.statusCard.isTrusted ? kGreen : kOrange).name()));
        symbol->setVisible(false);  // the symbol's name is kept for the accessibility tree and tests
        h->addWidget(symbol);
        auto* texts = new QVBoxLayout();
        texts->addWidget(label(c.statusCard.status.headline, "statusHeadline", card, 0, true));
        texts->addWidget(label(c.statusCard.status.detail, "statusDetail", card, 9));
        h->addLayout(texts, 1);
        card->setAccessibleName(qs(c.statusCard.status.headline + " " + c.statusCard.status.detail));
        v->addWidget(card);
    }

    void addCallout(QVBoxLayout* v, const MenuBarViewModel::Callout& callout) {
        auto* card = new QFrame(body_);
        card->setObjectName("accessibilityCallout");
        card->setStyleSheet(
            "QFrame#accessibilityCallout { background: rgba(255,159,10,0.10); border: 1px solid "
            "rgba(255,159,10,0.25); border-radius: 10px; }");
        auto* l = new QVBoxLayout(card);
        l->addWidget(label(callout.message, "calloutMessage", card, 9));
        auto* button = new QPushButton(qs(callout.buttonTitle), card);
        button->setObjectName("calloutAllow");
        button->setEnabled(callout.isButtonEnabled);
        QObject::connect(button, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.openAccessibilitySettings(); }); });
        l->addWidget(button);
        v->addWidget(card);
    }

    void addLayouts(QVBoxLayout* v, const MenuBarViewModel::LayoutsSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.layouts", body_, content));
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(10);
        int index = 0;
        for (const auto& cell : section.cells) {
            auto* button = new QToolButton(body_);
            button->setObjectName(qs("presetCell." + std::string(LayoutEngine::rawValue(cell.kind))));
            button->setText(qs(cell.title));
            button->setAccessibleName(qs(cell.title));
            button->setCheckable(true);
            button->setChecked(cell.isActive);
            button->setEnabled(cell.isEnabled);
            button->setFixedHeight(84);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(96, 52));
            button->setIcon(QIcon(presetPreview(cell.kind, cell.isActive, QSize(96, 52))));
            const auto kind = cell.kind;
            QObject::connect(button, &QToolButton::clicked, this,
                             [this, kind] { act([kind](MenuBarViewModel& m) { m.applyPreset(kind); }); });
            grid->addWidget(button, index / 3, index % 3);
            ++index;
        }
        if (section.customLayoutCardTitle) {
            auto* card = label(*section.customLayoutCardTitle, "customLayoutCard", body_, 9, true);
            card->setAlignment(Qt::AlignCenter);
            card->setFixedHeight(84);
            card->setAccessibleName(qs(*section.customLayoutCardTitle));
            grid->addWidget(card, index / 3, index % 3);
        }
        content->addLayout(grid);
        content->addWidget(label(section.summaryText, "layoutSummary", body_, 0, true));
    }

    void addWorkspace(QVBoxLayout* v, const MenuBarViewModel::WorkspaceSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.workspace", body_, content));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        for (const auto& tile : section.tiles) {
            auto* button = new QToolButton(body_);
            button->setObjectName(qs("workspaceTile." + tile.id.rawValue));
            button->setText(qs(tile.label));
            button->setCheckable(true);
            button->setChecked(tile.isActive);
            button->setEnabled(tile.isEnabled);
            button->setFixedHeight(66);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setIconSize(QSize(46, 30));
            button->setIcon(QIcon(workspaceMiniature(tile.previewZones, tile.isActive)));
            const WorkspaceID id = tile.id;
            QObject::connect(button, &QToolButton::clicked, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.activateWorkspace(id); }); });
            button->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto* rename = new QAction(qs(section.renameMenuTitle), button);
            rename->setObjectName("rename");
            rename->setEnabled(tile.canRename);
            QObject::connect(rename, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.beginWorkspaceRename(id); }); });
            auto* duplicate = new QAction(qs(section.duplicateMenuTitle), button);
            duplicate->setObjectName("duplicate");
            duplicate->setEnabled(tile.canDuplicate);
            QObject::connect(duplicate, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.duplicateWorkspace(id); }); });
            button->addAction(rename);
            button->addAction(duplicate);
            row->addWidget(button, 1);
        }
        if (section.addTile) {
            auto* add = new QToolButton(body_);
            add->setObjectName("addWorkspaceTile");
            add->setText("+");
            add->setToolTip(qs(section.addTile->toolTip));
            add->setEnabled(section.addTile->isEnabled);
            add->setFixedHeight(66);
            add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            QObject::connect(add, &QToolButton::clicked, this,
                             [this] { act([](MenuBarViewModel& m) { m.addWorkspace(); }); });
            row->addWidget(add, 1);
        }
        content->addLayout(row);
        if (section.statusLine) content->addWidget(label(*section.statusLine, "workspaceStatus", body_, 8));
    }

    void addGroups(QVBoxLayout* v, const MenuBarViewModel::GroupsSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.groups", body_, content));
        for (const auto& group : section.rows) {
            auto* button = new QPushButton(body_);
            button->setObjectName(qs("snapGroupRow." + group.id));
            button->setEnabled(group.isEnabled);
            button->setMinimumHeight(46);
            auto* h = new QHBoxLayout(button);
            h->setContentsMargins(8, 8, 8, 8);
            h->setSpacing(10);
            auto* miniature = new QLabel(button);
            miniature->setObjectName("snapGroupMiniature");
            miniature->setPixmap(workspaceMiniature(group.previewZones, false));
            miniature->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(miniature);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(2);
            auto* name = label(group.name, "snapGroupName", button, 0, true);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto* detail = label(group.detail, "snapGroupDetail", button, 8);
            detail->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(name);
            texts->addWidget(detail);
            h->addLayout(texts, 1);
            const std::string id = group.id;
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.restoreSnapGroup(id); }); });
            button->setContextMenuPolicy(Qt::ActionsContextMenu);
            auto* rename = new QAction(qs(section.renameMenuTitle), button);
            rename->setObjectName("rename");
            rename->setEnabled(group.canRename);
            QObject::connect(rename, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.beginSnapGroupRename(id); }); });
            auto* remove = new QAction(qs(section.removeMenuTitle), button);
            remove->setObjectName("remove");
            remove->setEnabled(group.canRemove);
            QObject::connect(remove, &QAction::triggered, this,
                             [this, id] { act([id](MenuBarViewModel& m) { m.removeSnapGroup(id); }); });
            button->addAction(rename);
            button->addAction(remove);
            content->addWidget(button);
        }
        auto* capture = new QPushButton(qs(section.captureTitle), body_);
        capture->setObjectName("captureSnapGroup");
        capture->setToolTip(qs(section.captureToolTip));
        capture->setEnabled(section.isCaptureEnabled);
        capture->setFixedHeight(34);
        QObject::connect(capture, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.captureSnapGroup(); }); });
        content->addWidget(capture);
    }

    static const char* actionName(MenuBarViewModel::QuickAction action) {
        using A = MenuBarViewModel::QuickAction;
        switch (action) {
            case A::reactivateAutoLayout:
                return "action.reactivateAutoLayout";
            case A::ignoreActiveApplication:
                return "action.ignoreActiveApplication";
            case A::editGrid:
                return "action.editGrid";
            case A::lockPreset:
                return "action.lockPreset";
            case A::releasePreset:
                return "action.releasePreset";
            case A::settings:
                return "action.settings";
            case A::quit:
                break;
        }
        return "action.quit";
    }

    void addActions(QVBoxLayout* v, const MenuBarViewModel::ActionsSection& section) {
        QVBoxLayout* content = nullptr;
        v->addWidget(sectionCard(section.title, "section.actions", body_, content));
        auto* toggle = new QCheckBox(qs(section.autoLayout.title), body_);
        toggle->setObjectName("autoLayoutSwitch");
        toggle->setToolTip(qs(section.autoLayout.subtitle));
        toggle->setChecked(section.autoLayout.isOn);
        toggle->setEnabled(section.autoLayout.isEnabled);
        QObject::connect(toggle, &QCheckBox::clicked, this,
                         [this](bool on) { act([on](MenuBarViewModel& m) { m.setAutoLayout(on); }); });
        content->addWidget(toggle);
        content->addWidget(label(section.autoLayout.subtitle, "autoLayoutSubtitle", body_, 8));
        for (const auto& row : section.rows) {
            auto* button = new QPushButton(qs(row.title), body_);
            button->setObjectName(actionName(row.action));
            button->setEnabled(row.isEnabled);
            button->setStyleSheet("text-align: left; padding: 8px 12px;");  // the whole row is the target
            const auto action = row.action;
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, action] { act([action](MenuBarViewModel& m) { m.perform(action); }); });
            content->addWidget(button);
            if (row.note) content->addWidget(label(*row.note, "reactivateNote", body_, 8));
        }
    }

    void addRenameSheet(QVBoxLayout* v, const MenuBarViewModel::RenameSheet& sheet) {
        auto* frame = new QFrame(body_);
        frame->setObjectName("renameSheet");
        frame->setFixedWidth(260);
        auto* l = new QVBoxLayout(frame);
        l->setSpacing(12);
        l->addWidget(label(sheet.title, "renameTitle", frame, 0, true));
        auto* field = new QLineEdit(qs(sheet.text), frame);
        field->setObjectName("renameField");
        field->setPlaceholderText(qs(sheet.placeholder));
        const bool isWorkspace = sheet.kind == MenuBarViewModel::RenameKind::workspace;
        QObject::connect(field, &QLineEdit::textChanged, this,
                         [this](const QString& text) { model_->setRenamingText(text.toStdString()); });
        const auto save = [this, isWorkspace] {
            act([isWorkspace](MenuBarViewModel& m) {
                if (isWorkspace) {
                    m.saveWorkspaceRename();
                } else {
                    m.saveSnapGroupRename();
                }
            });
        };
        QObject::connect(field, &QLineEdit::returnPressed, this, save);
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto* cancel = new QPushButton(qs(sheet.cancelTitle), frame);
        cancel->setObjectName("renameCancel");
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        QObject::connect(cancel, &QPushButton::clicked, this,
                         [this] { act([](MenuBarViewModel& m) { m.cancelRename(); }); });
        auto* confirm = new QPushButton(qs(sheet.confirmTitle), frame);
        confirm->setObjectName("renameConfirm");
        confirm->setDefault(true);
        confirm->setEnabled(sheet.isConfirmEnabled);
        QObject::connect(confirm, &QPushButton::clicked, this, save);
        buttons->addWidget(cancel);
        buttons->addWidget(confirm);
        l->addLayout(buttons);
        v->addWidget(frame, 0, Qt::AlignHCenter);
        field->setFocus();
    }

    std::shared_ptr<MenuBarViewModel> model_;
    QWidget* body_ = nullptr;
    bool rebuildPending_ = false;
    platform::ChangeSignal::Token languageToken_ = 0;
    platform::ChangeSignal::Token settingsToken_ = 0;
    platform::ChangeSignal::Token blacklistToken_ = 0;
    platform::ChangeSignal::Token presetToken_ = 0;
};

}  // namespace menubarview

std::unique_ptr<QWidget> MenuBarView::makeWidget() const {
    return std::make_unique<menubarview::MenuBarWidget>(model_);
}

}  // namespace quenvale
