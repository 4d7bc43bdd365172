// The main window's map window: its creation in the GIS panel. The lists, the talk
// bursts and the extended display drive the page through MapForm().
#include "console/ui/Mainfrm.h"
#include "console/ui/MapWindow.h"
#include "console/ui/SkinPanel.h"
#include "core/Log.h"
#include "core/SystemConfig.h"

#include <QVBoxLayout>

void TMainForm::ShowMapForm()
{
    delete m_pMapForm; // one map window at a time
    m_pMapForm = nullptr;
    QLayout *fill = c_pPanelGisContainer->layout();
    if (!fill) {
        // Fills the panel inside its one-pixel padding.
        fill = new QVBoxLayout(c_pPanelGisContainer);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->setSpacing(0);
    }
    // With the map off its panel never shows: no window, and the web engine stays unloaded.
    if (!g_pSystemConfig || !g_pSystemConfig->IsGisAvailable())
        return;
    const std::string url = g_pSystemConfig->GetServerUrl();
    // The web engine comes with the map module, loaded here the first time.
    m_pMapForm = CreateMapWindow(c_pPanelGisContainer, this, url);
    if (!m_pMapForm)
        return; // logged by the loader; the console runs without its map
    fill->addWidget(m_pMapForm->Widget());
    m_pMapForm->Widget()->show();
}
