/*
 * Builds the form of one settings tab and hands it to SettingsPaneLayout, which hosts it and
 * reports its size.
 */
#include "Tamso/Shell/Settings/SettingsPaneView.h"

#include "Tamso/Shell/Settings/ExportSettingsPane.h"
#include "Tamso/Shell/Settings/GeneralSettingsPane.h"
#include "Tamso/Shell/UpdaterManager.h"

#include <utility>

namespace tamso {
namespace {

// Any tab other than general gets the export pane; the pane exists before the base class takes it
// as its own.
QWidget* makePane(SettingsTab tab, AppController& app) {
    if (tab == SettingsTab::general) return new GeneralSettingsPane(app, UpdaterManager::shared());
    return new ExportSettingsPane(app);
}

}  // namespace

SettingsPaneView::SettingsPaneView(SettingsTab tab, AppController& app, ContentSizeCallback onContentSizeChange,
                                   QWidget* parent)
    : SettingsPaneLayout(makePane(tab, app), std::move(onContentSizeChange), parent), tab_(tab) {}

}  // namespace tamso
