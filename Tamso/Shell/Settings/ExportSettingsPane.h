#pragma once

#include "TamsoCore/Export/ExportPreferences.h"
#include "TamsoCore/Workflow/AppWorkflow.h"

#include "Tamso/Shell/Settings/SettingsForm.h"

#include <QMetaObject>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tamso {

class AppController;
class QualitySlider;

// The export settings as a form: automatic generation; format, resolution, the output
// dimensions while a recording is being exported, and quality; pointer size, auto-zoom and click
// ripples; and, while the finished export is over the inline limit, a warning with "Make it fit".
// Every control writes the shared export settings at once and follows every outside change of
// them, of the workflow's phase and of the exporting session. Shown in the Export tab of the
// settings window and in the export window's quick settings; it does not scroll by itself.
class ExportSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    // Exports larger than this many bytes are over the inline limit the pane warns about.
    static constexpr std::int64_t inlineByteLimit = 10'000'000;

    // Edits `app`'s export settings and follows its workflow.
    explicit ExportSettingsPane(AppController& app, QWidget* parent = nullptr);
    ExportSettingsPane(std::shared_ptr<ExportPreferences> preferences, std::shared_ptr<AppWorkflow> workflow,
                       QWidget* parent = nullptr);

private:
    void buildForm();
    // The session of the exporting phase, whose state the pane follows; none outside it.
    void followSession();
    // Shows the current values and the rows and sections that apply now.
    void refresh();

    std::shared_ptr<ExportPreferences> preferences_;
    std::shared_ptr<AppWorkflow> workflow_;
    std::shared_ptr<ExportSession> session_;
    QMetaObject::Connection sessionState_;
    QMetaObject::Connection sessionActivity_;

    QCheckBox* automaticallyGenerate_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* resolution_ = nullptr;
    QWidget* dimensionsRow_ = nullptr;
    QLabel* dimensions_ = nullptr;
    QualitySlider* quality_ = nullptr;
    QComboBox* cursor_ = nullptr;
    SettingsSwitch* autoZoom_ = nullptr;
    SettingsSwitch* clickRipples_ = nullptr;
    SettingsSection* fileSize_ = nullptr;
    QPushButton* makeItFit_ = nullptr;
};

}  // namespace tamso
