// The General tab: behaviour switches, spacing and animation sliders, automatic mode, permission,
// language, the Advanced area (diagnostics, backup) and support.
#include "Features/Settings/Views/GeneralSettingsView.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Features/MenuBar/MenuBarSettingsStore.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"
#include "Platform/Qt/QtPlainText.hpp"
#include "Platform/Qt/QtSwitch.hpp"
#include "Platform/Qt/QtSymbolImage.hpp"
#include "Services/Persistence/AppLanguageStore.hpp"

namespace quenvale::settings_views {

using platform::qt::QtDarkAppearance;
using platform::qt::QtPlainText;
using platform::qt::QtSymbolImage;

namespace {

QSlider* makeGeneralSlider(const char* name, int maximum, const std::string& accessibleName) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, maximum);
    slider->setAccessibleName(qs(accessibleName));
    return slider;
}

QWidget* makeSliderBlock(QLabel* header, QLabel* value, QSlider* slider, const char* low, const char* high) {
    auto* block = new QWidget();
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeRow(header, value));
    column->addWidget(slider);
    column->addWidget(makeRow(makeCaption(low, "scaleLow"), makeCaption(high, "scaleHigh")));
    return block;
}

}  // namespace

GeneralSettingsView::GeneralSettingsView(std::unique_ptr<GeneralSettingsModel> model,
                                         std::unique_ptr<SupportSectionModel> support, QWidget* parent)
    : RebuiltTabPage(parent), model_(std::move(model)), support_(std::move(support)) {
    setObjectName("generalSettings");
    setContentMargins(10, 14);
    storeToken_ = model_->settingsStore().didChange().subscribe([this] { storeChanged(); });
    languageToken_ = model_->languageStore().languageChanged().subscribe([this] { scheduleRebuild(); });
    rebuildNow();
}

GeneralSettingsView::~GeneralSettingsView() {
    model_->settingsStore().didChange().unsubscribe(storeToken_);
    model_->languageStore().languageChanged().unsubscribe(languageToken_);
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    RebuiltTabPage::showEvent(event);
    model_->refreshDiagnostics();
    scheduleRebuild();
}

std::string GeneralSettingsView::structure() const {
    return std::to_string(static_cast<int>(model_->languageStore().language())) +
           (model_->showsAccordionSpacing() ? "A" : "T") +
           (model_->settingsStore().isLaunchAtLoginEnabled() ? "L" : "l");
}

void GeneralSettingsView::storeChanged() {
    if (structure() != builtStructure_)
        scheduleRebuild();
    else
        syncValues();
}

void GeneralSettingsView::act(const std::function<void()>& action) {
    action();
    scheduleRebuild();
}

void GeneralSettingsView::syncValues() {
    auto& store = model_->settingsStore();
    const auto setChecked = [](QCheckBox* box, bool on) {
        if (!box) return;
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    const auto setValue = [](QSlider* slider, int value) {
        if (!slider || slider->isSliderDown()) return;
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
    };
    setChecked(snapping_, store.isSnappingEnabled());
    setChecked(autoTiling_, store.isAutoTilingEnabled());
    setChecked(launchAtLogin_, store.isLaunchAtLoginEnabled());
    setValue(windowSpacing_, static_cast<int>(store.windowPadding()));
    setValue(animation_, static_cast<int>(std::lround(store.animationDuration() * 100)));
    setValue(accordion_, static_cast<int>(store.accordionPadding() / 4));
    if (windowSpacingValue_) windowSpacingValue_->setText(qs(model_->windowPaddingLabel()));
    if (windowSpacing_) windowSpacing_->setAccessibleDescription(qs(model_->windowPaddingLabel()));
    if (animationValue_) animationValue_->setText(qs(model_->animationDurationLabel()));
    if (animation_) animation_->setAccessibleDescription(qs(model_->animationDurationLabel()));
    if (accordionValue_) accordionValue_->setText(qs(model_->accordionPaddingLabel()));
    if (accordion_) accordion_->setAccessibleDescription(qs(model_->accordionPaddingLabel()));
}

void GeneralSettingsView::build(QVBoxLayout* layout) {
    builtStructure_ = structure();
    auto& m = *model_;
    auto& store = m.settingsStore();
    const auto t = [&](const char* fr, const char* en) { return m.text(fr, en); };

    // Behaviour.
    auto* behavior = new SettingsSectionCard({t("Comportement", "Behavior"), 10, 10, 0});
    behavior->setObjectName("behaviorCard");
    snapping_ = new platform::qt::QtSwitch(qs(t("Activer l’aimantation", "Enable snapping")));
    snapping_->setObjectName("snappingSwitch");
    QObject::connect(snapping_, &QCheckBox::toggled, this,
                     [this](bool on) { model_->settingsStore().setSnappingEnabled(on); });
    autoTiling_ =
        new platform::qt::QtSwitch(qs(t("Activer la disposition automatique", "Enable Auto Layout")));
    autoTiling_->setObjectName("autoTilingSwitch");
    QObject::connect(autoTiling_, &QCheckBox::toggled, this,
                     [this](bool on) { model_->settingsStore().setAutoTilingEnabled(on); });
    launchAtLogin_ = new platform::qt::QtSwitch(qs(t("Lancer au démarrage", "Launch at login")));
    launchAtLogin_->setObjectName("launchAtLoginSwitch");
    QObject::connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) {
        model_->settingsStore().setLaunchAtLoginEnabled(on);
        syncValues();  // shows what the store settled on
    });
    for (QWidget* w : {static_cast<QWidget*>(snapping_), static_cast<QWidget*>(autoTiling_),
                       static_cast<QWidget*>(launchAtLogin_)})
        behavior->addItem(w);
    layout->addWidget(behavior);

    // Windows.
    auto* windows = new SettingsSectionCard({t("Fenêtres", "Windows")});
    windows->setObjectName("windowsCard");
    const std::string spacingTitle = t("Espacement des fenêtres", "Window spacing");
    windowSpacing_ = makeGeneralSlider("windowSpacingSlider", 32, spacingTitle);
    windowSpacingValue_ = makeCaption("", "windowSpacingValue");
    QObject::connect(windowSpacing_, &QSlider::valueChanged, this,
                     [this](int v) { model_->settingsStore().setWindowPadding(v); });
    windows->addItem(makeSliderBlock(makeLabel(spacingTitle, "windowSpacingLabel"), windowSpacingValue_,
                                     windowSpacing_, "0 pt", "32 pt"));
    const std::string animationTitle = t("Durée de l’animation", "Animation duration");
    animation_ = makeGeneralSlider("animationSlider", 50, animationTitle);
    animationValue_ = makeCaption("", "animationValue");
    QObject::connect(animation_, &QSlider::valueChanged, this,
                     [this](int v) { model_->settingsStore().setAnimationDuration(v / 100.0); });
    windows->addItem(makeSliderBlock(makeLabel(animationTitle, "animationLabel"), animationValue_, animation_,
                                     "0 ms", "500 ms"));
    layout->addWidget(windows);

    // Automatic mode.
    auto* automatic = new SettingsSectionCard({t("Mode automatique", "Automatic mode")});
    automatic->setObjectName("automaticCard");
    auto* segments = new QWidget();
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->addWidget(makeLabel(t("Présentation", "Presentation"), "presentationLabel"));
    auto* group = new QButtonGroup(segments);
    const std::pair<LayoutEngine::AutoTilingLayout, std::string> layouts[] = {
        {LayoutEngine::AutoTilingLayout::tiles, t("Tuiles", "Tiles")},
        {LayoutEngine::AutoTilingLayout::accordion, t("Accordéon", "Accordion")}};
    for (const auto& [value, title] : layouts) {
        auto* segment = makeSegment(
            title, value == LayoutEngine::AutoTilingLayout::tiles ? "tilesSegment" : "accordionSegment",
            store.autoTilingLayout() == value);
        group->addButton(segment);
        QObject::connect(segment, &QPushButton::clicked, this,
                         [this, value = value] { model_->settingsStore().setAutoTilingLayout(value); });
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    automatic->addItem(segments);
    if (m.showsAccordionSpacing()) {
        const std::string title = t("Espacement de l’accordéon", "Accordion spacing");
        accordion_ = makeGeneralSlider("accordionSlider", 50, title);
        accordionValue_ = makeCaption("", "accordionValue");
        QObject::connect(accordion_, &QSlider::valueChanged, this,
                         [this](int v) { model_->settingsStore().setAccordionPadding(v * 4.0); });
        auto* block = makeSliderBlock(makeLabel(title, "accordionLabel"), accordionValue_, accordion_, "0 pt",
                                      "200 pt");
        block->setObjectName("accordionBlock");
        block->layout()->addWidget(makeCaption(t("L’accordéon empile les fenêtres de l’espace courant ; cet "
                                                 "espacement laisse apparaître un bandeau de "
                                                 "chaque fenêtre.",
                                                 "Accordion stacks the current Space’s windows; this spacing "
                                                 "keeps a strip of each window visible."),
                                               "accordionHelp"));
        automatic->addItem(block);
    }
    layout->addWidget(automatic);

    // Permission.
    auto* permission = new SettingsSectionCard({m.permissionCardTitle()});
    permission->setObjectName("permissionCard");
    const bool trusted = m.isAccessibilityTrusted();
    auto* status = makeCaption(m.accessibilityStatusText(), "accessibilityStatus");
    QtDarkAppearance::setTextColour(status, trusted ? QtDarkAppearance::green() : QtDarkAppearance::orange());
    QFont statusFont = status->font();
    statusFont.setWeight(QFont::DemiBold);
    status->setFont(statusFont);
    status->setWordWrap(false);
    permission->addItem(
        makeRow(makeLabel(t("Accessibilité", "Accessibility"), "accessibilityLabel"), status));
    permission->addItem(makeCaption(m.accessibilityExplanation(), "accessibilityExplanation"));
    if (m.isPermissionRequired()) addPermissionButtons(permission, trusted);
    layout->addWidget(permission);
    buildLanguageAndAdvanced(layout);
}

void GeneralSettingsView::addPermissionButtons(SettingsSectionCard* permission, bool trusted) {
    const auto t = [&](const char* fr, const char* en) { return model_->text(fr, en); };
    auto* buttons = new QWidget();
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    auto* open =
        makeButton(t("Ouvrir les Réglages Système", "Open System Settings"), "openSystemSettingsButton");
    open->setDefault(!trusted);
    QObject::connect(open, &QPushButton::clicked, this,
                     [this] { act([this] { model_->openSystemSettings(); }); });
    buttonRow->addWidget(open);
    if (!trusted) {
        auto* retry = makeButton(t("Réessayer", "Try again"), "tryAgainButton");
        QObject::connect(retry, &QPushButton::clicked, this, [this] { act([this] { model_->tryAgain(); }); });
        buttonRow->addWidget(retry);
    }
    buttonRow->addStretch(1);
    permission->addItem(buttons);
}

void GeneralSettingsView::buildLanguageAndAdvanced(QVBoxLayout* layout) {
    auto& m = *model_;
    const auto t = [&](const char* fr, const char* en) { return m.text(fr, en); };

    // Language.
    auto* languageCard = new SettingsSectionCard({t("Langue", "Language")});
    languageCard->setObjectName("languageCard");
    auto* picker = new QComboBox();
    picker->setObjectName("languagePicker");
    for (auto language : allAppLanguages) picker->addItem(qs(std::string(displayName(language))));
    picker->setCurrentIndex(static_cast<int>(m.languageStore().language()));
    QObject::connect(picker, &QComboBox::activated, this, [this](int index) {
        model_->languageStore().setLanguage(allAppLanguages.at(static_cast<size_t>(index)));
    });
    languageCard->addItem(makeRow(makeLabel(t("Langue", "Language"), "languageLabel"), picker));
    layout->addWidget(languageCard);

    // Advanced.
    auto* advanced = new SettingsSectionCard({std::nullopt, 10, 10, 18});
    advanced->setObjectName("advancedCard");
    // The whole row reacts: the caption on the left, the chevron on the right, turned down while open.
    auto* toggle = new QPushButton();
    toggle->setObjectName("advancedButton");
    toggle->setFlat(true);
    toggle->setAccessibleName(qs(m.text("Avancé", "Advanced")));
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(0, 4, 0, 4);
    auto* advancedCaption = makeCardCaption(m.text("Avancé", "Advanced"));
    QtDarkAppearance::setTextColour(advancedCaption, QtDarkAppearance::secondaryText());
    toggleRow->addWidget(advancedCaption);
    toggleRow->addStretch(1);
    auto* chevron = new QLabel();
    chevron->setPixmap(QtSymbolImage::draw(m.showAdvanced() ? "chevron.down" : "chevron.right",
                                           QtDarkAppearance::secondaryText(), 12));
    toggleRow->addWidget(chevron);
    for (QWidget* part : {static_cast<QWidget*>(advancedCaption), static_cast<QWidget*>(chevron)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    toggle->setMinimumHeight(toggleRow->sizeHint().height());
    QObject::connect(toggle, &QPushButton::clicked, this,
                     [this] { act([this] { model_->toggleAdvanced(); }); });
    advanced->addItem(toggle);
    if (m.showAdvanced()) {
        advanced->addItem(makeCardCaption(t("Diagnostic", "Diagnostics")));
        int index = 0;
        for (const auto& row : m.diagnosticsRows()) {
            auto* label = makeLabel(row.label, "diagnosticsLabel");
            // A value stays on its row: a line break in a name shows as a mark.
            auto* value = makeCaption(row.value, "diagnosticsValue");
            value->setText(QtPlainText::singleLine(row.value));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            value->setAlignment(Qt::AlignRight);
            label->setProperty("row", index);
            value->setProperty("row", index++);
            advanced->addItem(makeRow(label, value));
        }
        auto* refresh = makeButton(t("Actualiser", "Refresh"), "refreshDiagnosticsButton");
        QObject::connect(refresh, &QPushButton::clicked, this,
                         [this] { act([this] { model_->refreshDiagnostics(); }); });
        auto* copy = makeButton(t("Copier", "Copy"), "copyDiagnosticsButton");
        QObject::connect(copy, &QPushButton::clicked, this, [this] { model_->copyDiagnostics(); });
        advanced->addItem(makeRow(refresh, copy));
        auto* divider = new QFrame();
        divider->setFrameShape(QFrame::HLine);
        advanced->addItem(divider);
        advanced->addItem(makeCardCaption(t("Sauvegarde", "Backup")));
        auto* backupButtons = new QWidget();
        auto* backupRow = new QHBoxLayout(backupButtons);
        backupRow->setContentsMargins(0, 0, 0, 0);
        auto* exportButton = makeButton(t("Exporter…", "Export…"), "exportSettingsButton");
        QObject::connect(exportButton, &QPushButton::clicked, this,
                         [this] { act([this] { model_->exportSettings(); }); });
        auto* importButton = makeButton(t("Importer…", "Import…"), "importSettingsButton");
        QObject::connect(importButton, &QPushButton::clicked, this,
                         [this] { act([this] { model_->importSettings(); }); });
        auto* resetButton = makeButton(t("Réinitialiser", "Reset"), "resetSettingsButton");
        QtDarkAppearance::setTextColour(resetButton, QtDarkAppearance::red());
        QObject::connect(resetButton, &QPushButton::clicked, this,
                         [this] { act([this] { model_->requestReset(); }); });
        backupRow->addWidget(exportButton);
        backupRow->addWidget(importButton);
        backupRow->addStretch(1);
        backupRow->addWidget(resetButton);
        advanced->addItem(backupButtons);
        if (m.showingResetConfirmation()) {
            auto* confirm = new QFrame();
            confirm->setObjectName("resetConfirmation");
            auto* confirmColumn = new QVBoxLayout(confirm);
            confirmColumn->addWidget(makeLabel(t("Réinitialiser tous les réglages ?", "Reset all settings?"),
                                               "resetConfirmationTitle"));
            auto* doReset = makeButton(t("Réinitialiser", "Reset"), "confirmResetButton");
            QtDarkAppearance::setTextColour(doReset, QtDarkAppearance::red());
            QObject::connect(doReset, &QPushButton::clicked, this,
                             [this] { act([this] { model_->confirmReset(); }); });
            auto* cancel = makeButton(t("Annuler", "Cancel"), "cancelResetButton");
            QObject::connect(cancel, &QPushButton::clicked, this,
                             [this] { act([this] { model_->cancelReset(); }); });
            confirmColumn->addWidget(makeRow(cancel, doReset));
            advanced->addItem(confirm);
        }
        if (m.backupMessage()) advanced->addItem(makeCaption(*m.backupMessage(), "backupMessage"));
        advanced->addItem(
            makeCaption(t("Quenvale redémarre pour appliquer un import ou une réinitialisation.",
                          "Quenvale restarts to apply an import or a reset."),
                        "restartNote"));
    }
    layout->addWidget(advanced);

    // Support.
    if (support_) {
        auto* supportCard = new SettingsSectionCard({support_->title()});
        supportCard->setObjectName("supportCard");
        auto* open = makeButton(support_->openSupportTitle(), "openSupportButton");
        open->setEnabled(support_->canOpenSupport());
        QObject::connect(open, &QPushButton::clicked, this, [this] { support_->openSupport(); });
        auto* exportButton = makeButton(support_->exportTitle(), "exportDiagnosticsButton");
        QObject::connect(exportButton, &QPushButton::clicked, this,
                         [this] { support_->exportDiagnostics(); });
        supportCard->addItem(open);
        supportCard->addItem(exportButton);
        supportCard->addItem(makeCaption(support_->helpText(), "supportHelp"));
        layout->addWidget(supportCard);
    }
    syncValues();
}

}  // namespace quenvale::settings_views
