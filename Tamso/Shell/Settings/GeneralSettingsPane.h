#pragma once

#include "Tamso/Shell/Settings/SettingsForm.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tamso {

class AppController;
class ShortcutRecorder;
class UpdaterManager;

// The general settings as a form: the countdown and the global shortcut, the message of a
// refused shortcut (or what the shortcut does), and software updates. Every control writes the
// application's preferences (or the update framework's setting) at once and follows outside
// changes: the menu's countdown items, a refused registration, whether a check can start.
class GeneralSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    // The caption under the shortcut while it is registered or off.
    static constexpr const char* shortcutCaption =
        "The shortcut works globally without any special permission. "
        "Press Delete while recording a shortcut to turn it off.";

    // The settings of `app`, and the update checks of `updates` (the process's own manager in the
    // application).
    GeneralSettingsPane(AppController& app, UpdaterManager& updates, QWidget* parent = nullptr);

private:
    void buildForm();
    void refresh();

    AppController& app_;
    UpdaterManager& updates_;
    QComboBox* countdown_ = nullptr;
    ShortcutRecorder* shortcut_ = nullptr;
    QWidget* captionRow_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* error_ = nullptr;
    SettingsSwitch* automaticChecks_ = nullptr;
    QPushButton* checkNow_ = nullptr;
};

}  // namespace tamso
