// The Shortcuts tab: ten cards from the keyboard profile to the mouse bindings.
#include "Features/Settings/Views/ShortcutsSettingsView.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtSwitch.hpp"
#include "Services/Input/MouseSettingsStore.hpp"

namespace quenvale::settings_views {

using platform::qt::QtDarkAppearance;

// A recorder is never narrower than this, whatever its shortcut's text.
constexpr int kRecorderMinimumWidth = 132;

using SM = ShortcutManager;
using Card = ShortcutsSettingsModel::Card;
namespace texts = shortcuts_texts;

// Shows the shortcut and mouse settings as cards that are rebuilt from the model, not updated in
// place. A click or toggle goes to the model or to one of its stores; the five signals subscribed
// here then schedule a rebuild, and build reads the new state back through fillCard. Handlers that
// change something the signals may not announce, such as an open confirmation, schedule the
// rebuild themselves. Scheduled rebuilds run later on the event loop, so a control is not deleted
// inside its own signal. The first build is immediate and needs model_ to be set.
ShortcutsSettingsView::ShortcutsSettingsView(std::unique_ptr<ShortcutsSettingsModel> model, QWidget* parent)
    : RebuiltTabPage(parent), model_(std::move(model)) {
    setObjectName("shortcutsSettings");
    setContentMargins(12, 16);
    managerToken_ = model_->shortcutManager().changed().subscribe([this] { scheduleRebuild(); });
    mouseToken_ = model_->mouseStore().configurationDidChange().subscribe([this] { scheduleRebuild(); });
    permissionToken_ =
        model_->mouseStore().inputMonitoringGrantedDidChange().subscribe([this] { scheduleRebuild(); });
    captureToken_ = model_->captureChanged().subscribe([this] { scheduleRebuild(); });
    recordingToken_ = model_->recordingChanged().subscribe([this] { scheduleRebuild(); });
    rebuildNow();
}

// The callbacks capture this view, and the shortcut manager and mouse store are shared with
// others, so each token goes back to the signal that issued it. This has to happen in the body,
// while model_ still exists.
ShortcutsSettingsView::~ShortcutsSettingsView() {
    model_->shortcutManager().changed().unsubscribe(managerToken_);
    model_->mouseStore().configurationDidChange().unsubscribe(mouseToken_);
    model_->mouseStore().inputMonitoringGrantedDidChange().unsubscribe(permissionToken_);
    model_->captureChanged().unsubscribe(captureToken_);
    model_->recordingChanged().unsubscribe(recordingToken_);
}

// Switching to another tab hides the page too, not only closing the window. Without this a
// recorder would go on listening for keys with nothing on screen to show it.
void ShortcutsSettingsView::hideEvent(QHideEvent* event) {
    RebuiltTabPage::hideEvent(event);
    model_->stopRecording();
}

// Tells the model at each showing, not just the first, so whatever it refreshes on appearing is
// done again on every return to the tab.
void ShortcutsSettingsView::showEvent(QShowEvent* event) {
    RebuiltTabPage::showEvent(event);
    model_->appear();
}

// The model decides which cards there are, their order and their spacing; this only turns each
// entry into a widget.
void ShortcutsSettingsView::build(QVBoxLayout* layout) {
    for (const auto& style : ShortcutsSettingsModel::cards()) {
        // The braces fill SettingsSectionCard::Style by position, so the values must keep the
        // order of its fields.
        auto* card = new SettingsSectionCard(
            {style.title, style.titleSpacing, style.itemSpacing, style.spacingBefore});
        // The name carries the enum's number: the card with value 3 is "shortcutsCard3".
        // Reordering Card therefore renames the widgets.
        card->setObjectName(QString("shortcutsCard%1").arg(static_cast<int>(style.card)));
        fillCard(card, style.card);
        layout->addWidget(card);
    }
}

// Adds one widget for each shortcut of the card: the label and recorder on a line, then up to two
// messages. Rows are read from the model anew at every build, so nothing here has to be kept in
// step later.
void ShortcutsSettingsView::addShortcutRows(SettingsSectionCard* card, Card which) {
    auto& m = *model_;
    for (const auto& row : m.shortcutRows(which)) {
        auto* rowWidget = new QWidget();
        rowWidget->setObjectName("shortcutRow");
        auto* column = new QVBoxLayout(rowWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* recorder = makeButton(row.shortcut, "shortcutRecorder");
        recorder->setCheckable(true);
        // The model holds the recording state, so a recorder that is rebuilt while listening comes
        // back checked.
        const bool recording = m.isRecording(row.target);
        recorder->setChecked(recording);
        recorder->setMinimumWidth(kRecorderMinimumWidth);
        QFont recorderFont = recorder->font();
        recorderFont.setWeight(QFont::Medium);
        recorder->setFont(recorderFont);
        if (recording) {
            // Tinted orange while it listens.
            QPalette tinted = recorder->palette();
            // Both roles take the tint, so the button is orange whichever of the two the style
            // fills it with. darker(160) divides the brightness by 1.6, so a value of 240 becomes
            // 150 and the white text stands out.
            for (auto role : {QPalette::Button, QPalette::Highlight})
                tinted.setColor(role, QtDarkAppearance::orange().darker(160));
            tinted.setColor(QPalette::ButtonText, Qt::white);
            recorder->setPalette(tinted);
            recorder->setProperty("tint", "orange");
        }
        // The target is copied into the handler, because `row` is a loop reference that has ended
        // long before a click. The same button starts and stops recording.
        QObject::connect(recorder, &QPushButton::clicked, this,
                         [this, target = row.target] { model_->toggleRecording(target); });
        column->addWidget(makeRow(makeLabel(row.label, "shortcutLabel"), recorder));
        // The two messages are independent and may appear together: red for a conflict, orange for
        // a shortcut held elsewhere.
        if (row.conflictMessage)
            column->addWidget(makeCaption(*row.conflictMessage, "shortcutConflict", QtDarkAppearance::red()));
        if (row.heldElsewhereMessage)
            column->addWidget(
                makeCaption(*row.heldElsewhereMessage, "shortcutHeldElsewhere", QtDarkAppearance::orange()));
        card->addItem(rowWidget);
    }
}

// Fills a newly made, empty card. The local references serve only this build; handlers run later
// and go through model_ again. The switch has no default, so a card kind added to the enum stays
// empty until it gets a case.
void ShortcutsSettingsView::fillCard(SettingsSectionCard* card, Card which) {
    auto& m = *model_;
    auto& manager = m.shortcutManager();
    // Makes a question shown inside the card instead of a modal dialog, which leaves the rest of
    // the page usable. Both buttons report through `dismiss`, true for confirm and false for
    // cancel. It is copied into the two handlers, since the argument is gone when they run. The
    // box has no parent until the caller adds it to the card.
    const auto confirmation = [this](const char* title, const char* message, const char* name,
                                     std::function<void(bool)> dismiss) {
        auto* box = new QFrame();
        box->setObjectName(name);
        auto* column = new QVBoxLayout(box);
        column->addWidget(makeLabel(title, "confirmationTitle"));
        column->addWidget(makeCaption(message, "confirmationMessage"));
        auto* confirm = makeButton(texts::restoreAction, "confirmButton");
        QtDarkAppearance::setTextColour(confirm, QtDarkAppearance::red());
        auto* cancel = makeButton(texts::cancelAction, "cancelButton");
        QObject::connect(confirm, &QPushButton::clicked, this, [this, dismiss] {
            // The model gets the answer first; the rebuild then drops the box if the model no
            // longer asks.
            dismiss(true);
            scheduleRebuild();
        });
        QObject::connect(cancel, &QPushButton::clicked, this, [this, dismiss] {
            dismiss(false);
            scheduleRebuild();
        });
        column->addWidget(makeRow(cancel, confirm));
        return box;
    };

    switch (which) {
        case Card::keyboardLayout: {
            auto* segments = new QWidget();
            auto* row = new QHBoxLayout(segments);
            row->setContentsMargins(0, 0, 0, 0);
            // A button group is exclusive by default, so checking one segment releases the
            // previous one. It belongs to the `segments` widget and goes away with it at the next
            // rebuild.
            auto* group = new QButtonGroup(segments);
            for (auto profile : SM::allKeyboardProfiles) {
                auto* segment = makeSegment(std::string(SM::settingsLabel(profile)), "profileSegment",
                                            manager.keyboardProfile() == profile);
                group->addButton(segment);
                // Listens to clicked, not toggled: in an exclusive group toggled also fires for
                // the segment being released, which would set the old profile as well.
                QObject::connect(segment, &QPushButton::clicked, this,
                                 [this, profile] { model_->shortcutManager().setKeyboardProfile(profile); });
                row->addWidget(segment);
            }
            row->addStretch(1);
            card->addItem(segments);
            card->addItem(makeCaption(texts::profileCaption, "profileCaption"));
            if (m.showsLabelInversion()) {
                auto* invert = new platform::qt::QtSwitch(texts::invertLabels);
                invert->setObjectName("invertLabelsSwitch");
                // Set before the connection is made, so showing the stored value does not write it
                // back to the manager.
                invert->setChecked(manager.invertControlCommandLabels());
                QObject::connect(invert, &QCheckBox::toggled, this, [this](bool on) {
                    model_->shortcutManager().setInvertControlCommandLabels(on);
                });
                card->addItem(invert);
            }
            break;
        }
        case Card::recommended: {
            card->addItem(makeCaption(texts::recommendedCaption, "recommendedCaption"));
            auto* restore = makeButton(texts::restoreButton, "restoreShortcutsButton");
            // The click only asks the model to raise the question. The answer reaches it through
            // dismissRestore.
            QObject::connect(restore, &QPushButton::clicked, this, [this] {
                model_->requestRestore();
                scheduleRebuild();
            });
            card->addItem(restore);
            // The question is part of the model's state, so a rebuild for some other reason leaves
            // it open.
            if (m.showingRestoreConfirmation())
                card->addItem(confirmation(texts::restoreTitle, texts::restoreMessage, "restoreConfirmation",
                                           [this](bool confirmed) { model_->dismissRestore(confirmed); }));
            break;
        }
        case Card::layouts: {
            addShortcutRows(card, which);
            auto* divider = new QFrame();
            divider->setFrameShape(QFrame::HLine);
            card->addItem(divider);
            card->addItem(makeCaption(texts::presetsCaption, "presetsCaption"));
            auto* reset = makeButton(texts::presetResetButton, "resetPresetsButton");
            // Works like the restore button above, with a question of its own, so the two
            // confirmations open and close independently.
            QObject::connect(reset, &QPushButton::clicked, this, [this] {
                model_->requestPresetReset();
                scheduleRebuild();
            });
            card->addItem(reset);
            if (m.showingPresetResetConfirmation())
                card->addItem(confirmation(
                    texts::presetResetTitle, texts::presetResetMessage, "presetResetConfirmation",
                    [this](bool confirmed) { model_->dismissPresetReset(confirmed); }));
            break;
        }
        // These cards hold nothing but shortcut rows; the model tells them apart by `which`.
        case Card::snapping:
        case Card::focus:
        case Card::zones:
        case Card::workspaces:
        case Card::gridEditor:
            addShortcutRows(card, which);
            break;
        case Card::dragModifiers: {
            card->addItem(makeCaption(m.dragInstruction(), "dragInstruction"));
            // Only a warning: the modifier rows below are built whether or not the HUD is
            // disabled.
            if (m.isDragHUDDisabled())
                card->addItem(
                    makeCaption(texts::hudDisabledWarning, "hudDisabledWarning", QtDarkAppearance::orange()));
            for (const auto& row : m.roleRows()) {
                auto* roleWidget = new QWidget();
                roleWidget->setObjectName("dragRoleRow");
                auto* column = new QVBoxLayout(roleWidget);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(6);
                column->addWidget(makeCaption(row.label, "dragRoleLabel"));
                auto* segments = new QWidget();
                segments->setObjectName("dragRolePicker");
                segments->setMinimumHeight(44);
                // The segments name only keys, so the container tells assistive tools which role
                // is being set and its current value.
                segments->setAccessibleName(qs(row.label));
                segments->setAccessibleDescription(qs(row.accessibilityValue));
                auto* keys = new QHBoxLayout(segments);
                keys->setContentsMargins(0, 0, 0, 0);
                // One group for each role, so choosing a key in one row does not release the
                // choice in another.
                auto* group = new QButtonGroup(segments);
                for (auto key : SM::allDragModifierKeys) {
                    auto* segment = makeSegment(std::string(SM::settingsLabel(key)), "dragKeySegment",
                                                row.selectedKey == key);
                    // The segment shows the settings label; the tooltip and accessible name use
                    // the separate accessibility label for the same key.
                    segment->setToolTip(qs(std::string(SM::accessibilityLabel(key))));
                    segment->setAccessibleName(qs(std::string(SM::accessibilityLabel(key))));
                    group->addButton(segment);
                    QObject::connect(segment, &QPushButton::clicked, this, [this, key, role = row.role] {
                        model_->selectKey(key, role);
                        scheduleRebuild();  // a refused choice falls back to the stored key
                    });
                    keys->addWidget(segment);
                }
                column->addWidget(segments);
                // Placed under the row it concerns, inside the same widget, so it cannot be taken
                // for a message about the next role.
                if (row.conflictMessage)
                    column->addWidget(
                        makeCaption(*row.conflictMessage, "dragRoleConflict", QtDarkAppearance::red()));
                card->addItem(roleWidget);
            }
            break;
        }
        case Card::mouse: {
            auto& mouse = m.mouseStore();
            auto* enabled = new platform::qt::QtSwitch(texts::mouseSwitch);
            enabled->setObjectName("mouseSwitch");
            // As with the label switch, the stored value is set before connecting, so building the
            // page does not write to the store.
            enabled->setChecked(mouse.isEnabled());
            QObject::connect(enabled, &QCheckBox::toggled, this,
                             [this](bool on) { model_->mouseStore().setEnabled(on); });
            card->addItem(enabled);
            card->addItem(makeCaption(m.mouseCaption(), "mouseCaption"));
            // Read once, so the caption's colour and the presence of the two buttons agree within
            // one build.
            const bool granted = mouse.inputMonitoringGranted();
            auto* permission = new QWidget();
            auto* permissionRow = new QHBoxLayout(permission);
            permissionRow->setContentsMargins(0, 0, 0, 0);
            permissionRow->setSpacing(8);
            // The status takes the row's free width: beside a stretch, a wrapping label folds at every word.
            permissionRow->addWidget(
                makeCaption(m.inputMonitoringText(), "inputMonitoringStatus",
                            granted ? std::nullopt : std::optional<QColor>(QtDarkAppearance::orange())),
                1);
            // The buttons exist only while permission is missing. Once the store reports a change
            // of permission, the subscribed rebuild leaves them out.
            if (!granted) {
                auto* authorize = makeButton(texts::authorize, "authorizeInputMonitoringButton");
                QObject::connect(authorize, &QPushButton::clicked, this,
                                 [this] { model_->authorizeInputMonitoring(); });
                auto* retry = makeButton(texts::retry, "retryInputMonitoringButton");
                QObject::connect(retry, &QPushButton::clicked, this,
                                 [this] { model_->retryInputMonitoring(); });
                permissionRow->addWidget(authorize);
                permissionRow->addWidget(retry);
            }
            card->addItem(permission);

            auto* list = new QWidget();
            list->setObjectName("mouseBindings");
            // Disabling the container disables the pickers and remove buttons in it. The bindings
            // stay visible while the mouse switch is off, and the permission row above stays
            // usable.
            list->setEnabled(mouse.isEnabled());
            auto* rows = new QVBoxLayout(list);
            rows->setContentsMargins(0, 0, 0, 0);
            for (const auto& row : m.mouseRows()) {
                auto* line = new QWidget();
                line->setObjectName("mouseBindingRow");
                auto* lineLayout = new QHBoxLayout(line);
                lineLayout->setContentsMargins(0, 0, 0, 0);
                lineLayout->addWidget(makeLabel(row.label, "mouseTriggerLabel"));
                lineLayout->addStretch(1);
                auto* picker = new QComboBox();
                picker->setObjectName("mouseActionPicker");
                picker->setMaximumWidth(220);
                picker->addItem(texts::noAction);
                for (auto action : allMouseActions) picker->addItem(qs(std::string(settingsLabel(action))));
                // Entry 0 is "no action", so an action sits one place after its enum value: value
                // 2 selects entry 3, and picking entry 3 reads allMouseActions.at(2). This holds
                // only while allMouseActions lists the enum in order from zero without gaps.
                picker->setCurrentIndex(row.action ? static_cast<int>(*row.action) + 1 : 0);
                // The activated signal comes only from a choice by the user, so setting the index
                // above does not reach the model.
                QObject::connect(
                    picker, &QComboBox::activated, this, [this, trigger = row.trigger](int index) {
                        const auto action = index == 0 ? std::nullopt
                                                       : std::optional<MouseAction>(allMouseActions.at(
                                                             static_cast<size_t>(index - 1)));
                        model_->setMouseAction(action, trigger);
                    });
                lineLayout->addWidget(picker);
                // The trigger's label serves as tooltip and accessible name, so otherwise
                // identical trash buttons can be told apart.
                auto* trash = makeSymbolButton("trash", "removeMouseBindingButton", row.label);
                // Goes straight to the store and schedules nothing itself; the subscription to
                // configurationDidChange brings the rebuild. Choosing "no action" takes a
                // different path, through setMouseAction.
                QObject::connect(trash, &QPushButton::clicked, this, [this, trigger = row.trigger] {
                    model_->mouseStore().removeBinding(trigger);
                });
                lineLayout->addWidget(trash);
                rows->addWidget(line);
            }
            card->addItem(list);

            auto* capture = new QWidget();
            auto* captureRow = new QHBoxLayout(capture);
            captureRow->setContentsMargins(0, 0, 0, 0);
            captureRow->setSpacing(8);
            auto* start = makeButton(m.captureButtonTitle(), "captureMouseButton");
            // The model decides when a capture may start; the button is not tied to the mouse
            // switch here.
            start->setEnabled(m.canStartMouseCapture());
            // The explicit rebuild may coincide with one from captureChanged, which costs nothing
            // because pending rebuilds are merged into one.
            QObject::connect(start, &QPushButton::clicked, this, [this] {
                model_->startMouseCapture();
                scheduleRebuild();
            });
            captureRow->addWidget(start);
            // Cancelling is offered only during a capture, and the button goes with the rebuild
            // that follows.
            if (m.isCapturingMouse()) {
                auto* cancel = makeButton(texts::cancelAction, "cancelCaptureButton");
                QObject::connect(cancel, &QPushButton::clicked, this, [this] {
                    model_->cancelMouseCapture();
                    scheduleRebuild();
                });
                captureRow->addWidget(cancel);
            }
            captureRow->addStretch(1);
            card->addItem(capture);
            card->addItem(makeCaption(texts::captureCaption, "captureCaption"));
            auto* reset = makeButton(texts::mouseReset, "resetMouseButton");
            // Acts at once, without the confirmation that the shortcut and preset resets ask for.
            QObject::connect(reset, &QPushButton::clicked, this,
                             [this] { model_->mouseStore().resetToDefaults(); });
            card->addItem(reset);
            break;
        }
    }
}

}  // namespace quenvale::settings_views
