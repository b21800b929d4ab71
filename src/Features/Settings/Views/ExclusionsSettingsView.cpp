// The Exclusions tab: header, list or empty state, and the add sheet.
#include "Features/Settings/Views/ExclusionsSettingsView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Features/Rules/BlacklistManager.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::settings_views {

ExclusionsSettingsView::ExclusionsSettingsView(std::unique_ptr<ExclusionsSettingsModel> model,
                                               AppLanguageStore& language, QWidget* parent)
    : RebuiltTabPage(parent), model_(std::move(model)), language_(language) {
    setObjectName("exclusionsSettings");
    listToken_ = model_->blacklistManager().excludedBundleIdentifiersDidChange().subscribe(
        [this] { scheduleRebuild(); });
    languageToken_ = language_.languageChanged().subscribe([this] { scheduleRebuild(); });
    rebuildNow();
}

ExclusionsSettingsView::~ExclusionsSettingsView() {
    model_->blacklistManager().excludedBundleIdentifiersDidChange().unsubscribe(listToken_);
    language_.languageChanged().unsubscribe(languageToken_);
}

void ExclusionsSettingsView::build(QVBoxLayout* layout) {
    auto& m = *model_;
    layout->setSpacing(12);
    auto* title = makeLabel(m.text("Applications ignorées", "Ignored applications"), "exclusionsTitle");
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    auto* add = makeButton("+", "addExclusionButton");
    add->setToolTip(QString::fromStdString(m.text("Ajouter une application", "Add an application")));
    QObject::connect(add, &QPushButton::clicked, this, [this] {
        model_->openAddSheet();
        scheduleRebuild();
    });
    layout->addWidget(makeRow(title, add));

    if (m.showingAddSheet()) {
        buildAddSheet(layout);
        return;
    }

    const auto entries = m.sortedExcludedEntries();
    if (entries.empty()) {
        auto* empty = new QWidget();
        empty->setObjectName("exclusionsEmpty");
        auto* column = new QVBoxLayout(empty);
        column->addWidget(makeLabel(m.text("Aucune exclusion", "No exclusions"), "emptyTitle"));
        column->addWidget(makeCaption(
            m.text("Les applications ignorées apparaîtront ici.", "Ignored applications will appear here."),
            "emptyDescription"));
        layout->addWidget(empty);
        return;
    }
    auto* list = new QWidget();
    list->setObjectName("exclusionsList");
    auto* rows = new QVBoxLayout(list);
    for (const auto& entry : entries) {
        auto* names = new QWidget();
        auto* nameColumn = new QVBoxLayout(names);
        nameColumn->setContentsMargins(0, 2, 0, 2);
        nameColumn->setSpacing(2);
        nameColumn->addWidget(makeNameLabel(entry.displayName, "exclusionName"));
        if (entry.showsIdentifier())
            nameColumn->addWidget(makeNameLabel(entry.bundleIdentifier, "exclusionIdentifier", true));
        auto* remove =
            makeSymbolButton("trash", "removeExclusionButton",
                             m.text("Retirer de la liste d'exclusion", "Remove from exclusion list"));
        QObject::connect(remove, &QPushButton::clicked, this,
                         [this, id = entry.bundleIdentifier] { model_->blacklistManager().remove(id); });
        rows->addWidget(makeRow(names, remove));
    }
    layout->addWidget(list);
}

void ExclusionsSettingsView::buildAddSheet(QVBoxLayout* layout) {
    auto& m = *model_;
    auto* sheet = new QFrame();
    sheet->setObjectName("addSheet");
    sheet->setMaximumWidth(380);
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(12);
    column->addWidget(makeLabel(m.text("Ajouter une exclusion", "Add exclusion"), "addSheetTitle"));
    if (m.runningApplications().empty()) {
        column->addWidget(makeCaption(m.text("Aucune application en cours.", "No running applications."),
                                      "noRunningApplications"));
    } else {
        for (const auto& application : m.runningApplications()) {
            auto* names = new QWidget();
            auto* nameColumn = new QVBoxLayout(names);
            nameColumn->setContentsMargins(0, 2, 0, 2);
            nameColumn->setSpacing(1);
            nameColumn->addWidget(makeNameLabel(m.applicationName(application), "runningApplicationName"));
            if (application.bundleIdentifier)
                nameColumn->addWidget(
                    makeNameLabel(*application.bundleIdentifier, "runningApplicationIdentifier", true));
            QWidget* button = nullptr;
            if (m.canAdd(application)) {
                auto* addButton = makeButton(m.text("Ajouter", "Add"), "addRunningApplicationButton");
                QObject::connect(addButton, &QPushButton::clicked, this,
                                 [this, id = *application.bundleIdentifier] { model_->addExclusion(id); });
                button = addButton;
            }
            column->addWidget(makeRow(names, button));
        }
    }
    auto* divider = new QFrame();
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* field = new QLineEdit(qs(m.manualBundleIdentifier()));
    field->setObjectName("manualBundleIdentifierField");
    field->setPlaceholderText(qs(m.manualPlaceholder()));
    auto* addManual = makeButton(m.text("Ajouter", "Add"), "addManualButton");
    addManual->setEnabled(m.canAddManualBundleIdentifier());
    QObject::connect(field, &QLineEdit::textEdited, this, [this, addManual](const QString& text) {
        model_->setManualBundleIdentifier(text.toStdString());
        addManual->setEnabled(model_->canAddManualBundleIdentifier());
    });
    const auto submit = [this] {
        model_->addManualBundleIdentifier();
        scheduleRebuild();
    };
    QObject::connect(field, &QLineEdit::returnPressed, this, submit);
    QObject::connect(addManual, &QPushButton::clicked, this, submit);
    auto* manualRow = new QWidget();
    auto* manualLayout = new QHBoxLayout(manualRow);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    manualLayout->addWidget(field, 1);
    manualLayout->addWidget(addManual);
    column->addWidget(manualRow);

    auto* done = makeButton(m.text("Terminé", "Done"), "doneButton");
    done->setDefault(true);
    QObject::connect(done, &QPushButton::clicked, this, [this] {
        model_->closeAddSheet();
        scheduleRebuild();
    });
    column->addWidget(makeRow(nullptr, done));
    layout->addWidget(sheet);
}

}  // namespace quenvale::settings_views
