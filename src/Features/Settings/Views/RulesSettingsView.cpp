// The Rules tab: test panel, rule rows with their switches, and the rule editor.
#include "Features/Settings/Views/RulesSettingsView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Qt/QtSwitch.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::settings_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;

// Shows the Rules tab as widgets remade from the model, which holds the state. Each build draws
// either the editor, when the model has a rule being edited, or the test panel and the rule list.
// A click that changes what is shown calls the model first and then schedules a rebuild, so the
// page that replaces the old one reads the new state. Typing and simple choices in the editor go
// straight into the model's draft without a rebuild, which keeps the focus and the cursor in
// place. The language store is held by reference and must outlive the view.
RulesSettingsView::RulesSettingsView(std::unique_ptr<RulesSettingsModel> model, AppLanguageStore& language,
                                     platform::DesktopKind desktop, QWidget* parent)
    : RebuiltTabPage(parent), model_(std::move(model)), language_(language), desktop_(desktop) {
    setObjectName("rulesSettings");
    // The texts are looked up while building, so a change of language needs a whole rebuild. The
    // token is kept for the destructor.
    languageToken_ = language_.languageChanged().subscribe([this] { scheduleRebuild(); });
    // The first build has to run here: build() is virtual, and from the base constructor the call
    // would not reach this class, whose model and language are not yet set at that point.
    rebuildNow();
}

RulesSettingsView::~RulesSettingsView() {
    // The subscribed callback holds a bare pointer to this view; left in place, the next change of
    // language would call into a destroyed object.
    language_.languageChanged().unsubscribe(languageToken_);
}

void RulesSettingsView::showEvent(QShowEvent* event) {
    RebuiltTabPage::showEvent(event);
    // Runs at each showing of the tab, before the rebuild is scheduled, so that the rebuild draws
    // what the model holds after this call.
    model_->appear();
    scheduleRebuild();
}

void RulesSettingsView::build(QVBoxLayout* layout) {
    auto& m = *model_;
    const auto t = [&](const char* fr, const char* en) { return language_.text(fr, en); };
    layout->setSpacing(10);
    // The editor takes the place of the whole tab: as long as a draft exists, neither the test
    // panel nor the list is built.
    if (auto* draft = m.mutableEditedRule()) {
        buildEditor(layout, *draft);
        return;
    }

    // Test panel.
    auto* panel = new QFrame();
    panel->setObjectName("testPanel");
    panel->setStyleSheet("#testPanel { background: rgba(255,255,255,0.05); border-radius: 8px; }");
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setSpacing(8);
    auto* test = makeButton(t("Tester", "Test"), "testButton");
    test->setEnabled(m.canTest());
    QObject::connect(test, &QPushButton::clicked, this, [this] {
        // The header, the verdict, the result rows and the button's enabled state are read only
        // during a build, so the result of the test appears with the rebuild.
        model_->runRuleTest();
        scheduleRebuild();
    });
    // The window title comes from another application: one line, as written.
    auto* header = makeNameLabel(m.headerText(), "testHeader", true);
    // With its width hint ignored, a long window title cannot widen the page; the stretch of 1
    // below gives the label whatever width the button leaves, and the rest of the title is cut
    // off.
    header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* headerRow = new QWidget();
    auto* headerLayout = new QHBoxLayout(headerRow);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(header, 1);
    headerLayout->addWidget(test);
    panelColumn->addWidget(headerRow);
    // With no verdict the panel has no label for it. One that is not a winner gets the cross and
    // keeps the caption's secondary colour.
    if (auto verdict = m.verdictText()) {
        const bool winner = m.verdictIsWinner();
        auto* verdictLabel = makeNameLabel((winner ? "✔ " : "✕ ") + *verdict, "testVerdict", true);
        if (winner) QtDarkAppearance::setTextColour(verdictLabel, QtDarkAppearance::green());
        panelColumn->addWidget(verdictLabel);
    }
    if (const auto& report = m.testReport()) {
        for (const auto& row : report->rows) {
            auto* line = new QWidget();
            line->setObjectName("testRow");
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            lineLayout->setSpacing(6);
            auto* mark = makeCaption(row.matched ? "✔" : "✕", "testRowMark");
            if (row.matched) QtDarkAppearance::setTextColour(mark, QtDarkAppearance::green());
            lineLayout->addWidget(mark, 0, Qt::AlignTop);
            auto* texts = new QWidget();
            auto* textColumn = new QVBoxLayout(texts);
            textColumn->setContentsMargins(0, 0, 0, 0);
            auto* name =
                makeNameLabel(row.ruleName.empty() ? t("Règle sans nom", "Unnamed rule") : row.ruleName,
                              "testRowName", true);
            // A caption starts in the secondary colour; the name gets the main text colour to
            // stand out from the detail beneath it.
            QtDarkAppearance::setTextColour(name, QtDarkAppearance::text());
            textColumn->addWidget(name);
            if (!row.detail.empty()) textColumn->addWidget(makeNameLabel(row.detail, "testRowDetail", true));
            lineLayout->addWidget(texts, 1);
            panelColumn->addWidget(line);
        }
    }
    layout->addWidget(panel);

    auto* add = makeButton("+", "addRuleButton");
    add->setToolTip(qs(t("Ajouter une règle", "Add a rule")));
    QObject::connect(add, &QPushButton::clicked, this, [this] {
        model_->beginNewRule();
        scheduleRebuild();
    });
    layout->addWidget(makeRow(nullptr, add));

    // The add button is already in the layout, so leaving here still lets the first rule be
    // created.
    if (m.rules().empty()) {
        auto* empty = new QWidget();
        empty->setObjectName("rulesEmpty");
        auto* column = new QVBoxLayout(empty);
        column->addWidget(makeLabel(t("Aucune règle", "No rules"), "emptyTitle"));
        column->addWidget(makeCaption(
            t("Aucune règle. Appuie sur + pour en créer une.", "No rules. Press + to create one."),
            "emptyDescription"));
        layout->addWidget(empty);
        return;
    }
    auto* list = new QWidget();
    list->setObjectName("rulesList");
    auto* rows = new QVBoxLayout(list);
    for (size_t index = 0; index < m.rules().size(); ++index) {
        const WindowRule& rule = m.rules()[index];
        auto* row = new QWidget();
        row->setObjectName("ruleRow");
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* enabled = new platform::qt::QtSwitch();
        enabled->setObjectName("ruleEnabledSwitch");
        // Set before the handler is connected, so that showing the stored state does not write it
        // back to the model. The handler copies the id, since the reference to the rule is good
        // only during this build.
        enabled->setChecked(rule.isEnabled);
        QObject::connect(enabled, &QCheckBox::toggled, this,
                         [this, id = rule.id](bool on) { model_->setRule(id, on); });
        rowLayout->addWidget(enabled);
        // The rule's name above its action, left-aligned; the whole area edits the rule.
        auto* edit = new QPushButton();
        edit->setObjectName("editRuleButton");
        edit->setFlat(true);
        // The button has no text of its own, its words being child labels, so a screen reader
        // needs the name given here.
        edit->setAccessibleName(QtPlainText::singleLine(m.ruleName(rule)));
        auto* editColumn = new QVBoxLayout(edit);
        editColumn->setContentsMargins(6, 4, 6, 4);
        editColumn->setSpacing(3);
        auto* ruleName = makeNameLabel(m.ruleName(rule), "ruleName");
        QFont nameFont = ruleName->font();
        nameFont.setWeight(QFont::Medium);
        ruleName->setFont(nameFont);
        auto* ruleSummary = makeNameLabel(m.summary(rule), "ruleSummary", true);
        for (QLabel* part : {ruleName, ruleSummary}) {
            // Without this the labels would take the mouse events themselves, and a click on the
            // text would not press the button under them.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            editColumn->addWidget(part);
        }
        // A push button takes its size hint from its own text and icon, not from a layout inside
        // it, so the height is set by hand once both labels are in. Labels 16 and 14 pixels high
        // give 4 + 16 + 3 + 14 + 4 = 41.
        edit->setMinimumHeight(editColumn->sizeHint().height());
        QObject::connect(edit, &QPushButton::clicked, this, [this, rule] {
            model_->beginEditing(rule);
            scheduleRebuild();
        });
        rowLayout->addWidget(edit, 1);
        // The first row gets no button, which keeps index - 1 from wrapping below zero, the index
        // being unsigned. The row at index 2 asks to move {2} to 1, and the rebuild then gives
        // each row's handler its new index.
        if (index > 0) {
            auto* up = makeButton("↑", "moveRuleUpButton");
            up->setFlat(true);
            QObject::connect(up, &QPushButton::clicked, this, [this, index] {
                model_->moveRules({index}, index - 1);
                scheduleRebuild();
            });
            rowLayout->addWidget(up);
        }
        auto* trash = makeSymbolButton("trash", "deleteRuleButton", t("Supprimer la règle", "Delete rule"));
        QObject::connect(trash, &QPushButton::clicked, this, [this, id = rule.id] {
            model_->deleteRule(id);
            scheduleRebuild();
        });
        rowLayout->addWidget(trash);
        rows->addWidget(row);
    }
    layout->addWidget(list);
}

// The draft reference serves only to fill the widgets. Handlers run later, when the edit may have
// ended, so each one that changes the draft asks the model for it again and does nothing on null.
void RulesSettingsView::buildEditor(QVBoxLayout* layout, RuleDraft& draft) {
    const auto t = [&](const char* fr, const char* en) { return language_.text(fr, en); };
    auto* sheet = new QFrame();
    sheet->setObjectName("ruleEditor");
    // Shown in the tab rather than over the window, it takes the page's width (the window's, less its
    // margins) instead of a 520-point sheet's, which would make the page scroll sideways.
    sheet->setMinimumHeight(420);
    auto* column = new QVBoxLayout(sheet);

    column->addWidget(makeCardCaption(t("Général", "General")));
    auto* general = new QFormLayout();
    auto* name = new QLineEdit(qs(draft.name));
    name->setObjectName("ruleNameField");
    general->addRow(qs(t("Nom", "Name")), name);
    auto* enabled = new platform::qt::QtSwitch(qs(t("Règle active", "Rule enabled")));
    enabled->setObjectName("ruleEnabledField");
    enabled->setChecked(draft.isEnabled);
    QObject::connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (auto* d = model_->mutableEditedRule()) d->isEnabled = on;
    });
    general->addRow(enabled);
    column->addLayout(general);

    auto* addCondition = makeButton("⊕", "addConditionButton");
    addCondition->setFlat(true);
    QObject::connect(addCondition, &QPushButton::clicked, this, [this] {
        // The new condition gets its row from the rebuild. Values typed in the other rows survive,
        // since their handlers have already stored them in the draft.
        if (auto* d = model_->mutableEditedRule()) d->addCondition();
        scheduleRebuild();
    });
    column->addWidget(makeRow(makeCardCaption("Conditions"), addCondition));
    if (draft.conditions.empty())
        column->addWidget(makeCaption(t("Aucune condition.", "No conditions."), "noConditions"));
    for (const auto& condition : draft.conditions) {
        auto* row = new QWidget();
        row->setObjectName("conditionRow");
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* field = new QComboBox();
        field->setObjectName("conditionField");
        field->setFixedWidth(145);
        for (auto f : allRuleConditionFields) field->addItem(qs(label(f, language_, desktop_)));
        // The enum's number is used as the position in the list, so its values must count from 0
        // in the order of allRuleConditionFields; otherwise the box would show another field than
        // the draft holds. The comparison and action pickers rely on the same rule.
        field->setCurrentIndex(static_cast<int>(condition.field));
        auto* comparison = new QComboBox();
        comparison->setObjectName("conditionComparison");
        comparison->setFixedWidth(105);
        for (auto c : allRuleComparisons) comparison->addItem(qs(label(c, language_)));
        comparison->setCurrentIndex(static_cast<int>(condition.comparison));
        auto* value = new QLineEdit(qs(condition.value));
        value->setObjectName("conditionValue");
        value->setPlaceholderText(qs(t("Valeur", "Value")));
        auto* remove = makeButton("⊖", "removeConditionButton");
        remove->setFlat(true);
        const auto id = condition.id;
        // Finds the condition by id at each change rather than keeping a reference to it, which
        // adding or removing conditions could leave dangling. If the id is gone, nothing changes.
        // The handlers below each hold a copy, as this local ends with the loop's pass.
        const auto edit = [this, id](const std::function<void(ConditionDraft&)>& change) {
            if (auto* d = model_->mutableEditedRule())
                for (auto& c : d->conditions)
                    if (c.id == id) change(c);
        };
        // The activated signal comes from the user's choice and not from setCurrentIndex, so
        // filling the box never writes to the draft.
        QObject::connect(field, &QComboBox::activated, this, [edit](int i) {
            edit([i](ConditionDraft& c) { c.field = allRuleConditionFields.at(static_cast<size_t>(i)); });
        });
        QObject::connect(comparison, &QComboBox::activated, this, [edit](int i) {
            edit([i](ConditionDraft& c) { c.comparison = allRuleComparisons.at(static_cast<size_t>(i)); });
        });
        QObject::connect(value, &QLineEdit::textEdited, this, [edit](const QString& text) {
            edit([&](ConditionDraft& c) { c.value = text.toStdString(); });
        });
        QObject::connect(remove, &QPushButton::clicked, this, [this, id] {
            if (auto* d = model_->mutableEditedRule()) d->removeCondition(id);
            scheduleRebuild();
        });
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(comparison),
                           static_cast<QWidget*>(value), static_cast<QWidget*>(remove)})
            rowLayout->addWidget(w);
        column->addWidget(row);
    }

    column->addWidget(makeCardCaption("Action"));
    auto* action = new QFormLayout();
    auto* kind = new QComboBox();
    kind->setObjectName("actionKindPicker");
    for (auto k : allRuleActionKinds) kind->addItem(qs(label(k, language_)));
    kind->setCurrentIndex(static_cast<int>(draft.actionKind));
    QObject::connect(kind, &QComboBox::activated, this, [this](int i) {
        if (auto* d = model_->mutableEditedRule())
            d->actionKind = allRuleActionKinds.at(static_cast<size_t>(i));
        // The kind decides which extra field follows, so the form must be built again, unlike
        // after a change of field or comparison.
        scheduleRebuild();
    });
    action->addRow("Action", kind);
    // Changing the kind leaves the draft's zone ID alone, so one typed earlier is shown again when
    // this kind is chosen anew.
    if (draft.actionKind == RuleActionKind::assignToZone) {
        auto* zone = new QLineEdit(qs(draft.zoneID));
        zone->setObjectName("zoneIDField");
        QObject::connect(zone, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (auto* d = model_->mutableEditedRule()) d->zoneID = text.toStdString();
        });
        action->addRow("Zone ID", zone);
    } else if (draft.actionKind == RuleActionKind::applyPreset) {
        auto* preset = new QComboBox();
        preset->setObjectName("presetPicker");
        for (auto p : LayoutEngine::allPresets) preset->addItem(qs(presetSettingsTitle(p, language_)));
        // The preset is found by value, so the enum's numbers need not follow the order of the
        // list.
        for (size_t i = 0; i < LayoutEngine::allPresets.size(); ++i)
            if (LayoutEngine::allPresets[i] == draft.preset) preset->setCurrentIndex(static_cast<int>(i));
        QObject::connect(preset, &QComboBox::activated, this, [this](int i) {
            if (auto* d = model_->mutableEditedRule())
                d->preset = LayoutEngine::allPresets.at(static_cast<size_t>(i));
        });
        action->addRow(qs(t("Disposition", "Preset")), preset);
    }
    column->addLayout(action);
    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* cancel = makeButton(t("Annuler", "Cancel"), "cancelRuleButton");
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        model_->cancelEditing();
        scheduleRebuild();
    });
    auto* save = makeButton(t("Enregistrer", "Save"), "saveRuleButton");
    save->setDefault(true);
    save->setEnabled(draft.canSave());
    // Connected down here because it needs the save button. It updates that button directly, since
    // a rebuild at each keystroke would replace the field being typed in.
    QObject::connect(name, &QLineEdit::textEdited, this, [this, save](const QString& text) {
        if (auto* d = model_->mutableEditedRule()) {
            d->name = text.toStdString();
            save->setEnabled(d->canSave());
        }
    });
    QObject::connect(save, &QPushButton::clicked, this, [this] {
        // The rebuild asks the model again whether a draft exists, and so decides between the list
        // and the editor.
        model_->saveEditedRule();
        scheduleRebuild();
    });
    auto* buttons = new QWidget();
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(save);
    column->addWidget(buttons);
    layout->addWidget(sheet);
}

}  // namespace quenvale::settings_views
