#pragma once

#include "Tamso/Shell/Settings/SettingsPaneLayout.h"
#include "Tamso/Shell/Settings/SettingsTab.h"

namespace tamso {

class AppController;

// The pane of one settings tab (the general or the export settings of `app`) in its scrolling
// host, reporting its laid-out size to `onContentSizeChange`.
class SettingsPaneView : public SettingsPaneLayout {
    Q_OBJECT

public:
    SettingsPaneView(SettingsTab tab, AppController& app, ContentSizeCallback onContentSizeChange,
                     QWidget* parent = nullptr);

    SettingsTab tab() const { return tab_; }

private:
    SettingsTab tab_;
};

}  // namespace tamso
