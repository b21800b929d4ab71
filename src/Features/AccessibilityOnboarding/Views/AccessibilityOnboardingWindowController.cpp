// The onboarding window's widgets.
#include "Features/AccessibilityOnboarding/Views/AccessibilityOnboardingWindowController.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <utility>

#include "Services/Persistence/AppLanguageStore.hpp"
#include "Platform/Qt/QtDarkAppearance.hpp"

namespace quenvale {

// Builds the onboarding window from Qt widgets and keeps its texts in step with the view model.
// Clicks go through model_ to the callbacks, while a language change or update() leads to
// retext(), which copies a fresh set of texts into the labels and buttons. The nested Window lays
// out the widgets and exposes them as plain members, and the controller fills and connects them.
// One window lives as long as its controller.
class AccessibilityOnboardingWindowController::Window final : public QWidget {
  public:
    Window()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName("AccessibilityOnboardingWindow");
        // The controller's unique_ptr owns the window. Deleting it on close would leave that
        // pointer dangling, to be freed a second time later.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setWindowTitle(QString::fromUtf8(AccessibilityOnboardingViewModel::windowTitle));
        // Also resizes the window at once, so rect() already has its final size when the
        // constructor centres it before the first show.
        setFixedSize(static_cast<int>(AccessibilityOnboardingViewModel::contentWidth),
                     static_cast<int>(AccessibilityOnboardingViewModel::contentHeight));
        auto* layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        // Widgets made with this window as parent are deleted by Qt along with it, so the raw
        // pointers need no cleanup.
        icon = new QLabel(this);
        icon->setObjectName("appIcon");
        icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
        icon->setFixedSize(64, 64);
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        title = makeLabel("title", true);
        message = makeLabel("message", false);
        instructions = makeLabel("instructions", false);
        layout->addWidget(title);
        layout->addWidget(message);
        layout->addWidget(instructions);
        auto* buttons = new QHBoxLayout();
        openSettings = new QPushButton(this);
        openSettings->setObjectName("openSettings");
        openSettings->setDefault(true);
        retry = new QPushButton(this);
        retry->setObjectName("retry");
        buttons->addWidget(openSettings);
        buttons->addWidget(retry);
        layout->addLayout(buttons);
    }

    QLabel* makeLabel(const char* name, bool emphasised) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        // The fixed width leaves no room to grow sideways, so longer sentences have to wrap.
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setBold(emphasised);
        label->setFont(font);
        // Keeps Qt from detecting rich text in the string, so a character such as < shows as
        // written.
        label->setTextFormat(Qt::PlainText);
        if (!emphasised) platform::qt::QtDarkAppearance::setTextColour(label, platform::qt::QtDarkAppearance::secondaryText());
        return label;
    }

    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* message = nullptr;
    QLabel* instructions = nullptr;
    QPushButton* openSettings = nullptr;
    QPushButton* retry = nullptr;
};

// Members are initialised in the order the header declares them. languageStore_ must stay ahead of
// model_, which is built from it after the fallback to the shared store.
AccessibilityOnboardingWindowController::AccessibilityOnboardingWindowController(
    Mode mode, std::function<void()> onRetry, std::function<void()> onOpenSettings,
    AppLanguageStore* languageStore)
    : languageStore_(languageStore ? languageStore : &AppLanguageStore::shared()),
      model_(languageStore_, mode, std::move(onRetry), std::move(onOpenSettings)),
      window_(std::make_unique<Window>()) {
    // The window is the context object of both connections, so they end with it and the captured
    // this is not called afterwards.
    QObject::connect(window_->openSettings, &QPushButton::clicked, window_.get(),
                     [this] { model_.openSettings(); });
    QObject::connect(window_->retry, &QPushButton::clicked, window_.get(), [this] { model_.retry(); });
    languageToken_ = languageStore_->languageChanged().subscribe([this] { retext(); });
    // The widgets are created without texts, and this first call fills them.
    retext();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // rect() starts at (0, 0), so subtracting its centre gives the top left corner. For a
        // screen centre of (960, 540) and a 420 by 280 window, that is (960 - 209, 540 - 139) =
        // (751, 401).
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
}

// The subscription captures this, so it has to end before the members go. The store must still be
// alive here.
AccessibilityOnboardingWindowController::~AccessibilityOnboardingWindowController() {
    languageStore_->languageChanged().unsubscribe(languageToken_);
}

QWidget* AccessibilityOnboardingWindowController::window() const {
    return window_.get();
}

void AccessibilityOnboardingWindowController::retext() {
    const auto texts = model_.texts();
    window_->title->setText(QString::fromStdString(texts.title));
    window_->message->setText(QString::fromStdString(texts.message));
    window_->instructions->setText(QString::fromStdString(texts.instructions));
    window_->openSettings->setText(QString::fromStdString(texts.openSettingsTitle));
    window_->retry->setText(QString::fromStdString(texts.retryTitle));
}

void AccessibilityOnboardingWindowController::update(Mode mode) {
    model_.setMode(mode);
    retext();
}

void AccessibilityOnboardingWindowController::present() {
    window_->show();
    // The user may have dragged the window since it was last centred, perhaps to another screen,
    // so the screen it is on now comes first and the primary one is the fallback.
    if (const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    }
    // raise() changes the stacking order and activateWindow() asks for keyboard focus; neither
    // does the other's work.
    window_->raise();
    window_->activateWindow();
}

void AccessibilityOnboardingWindowController::dismiss() {
    window_->close();
}

}  // namespace quenvale
