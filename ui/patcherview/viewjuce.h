// The toolkit's program-wide pieces that the patcher views start: the program's look and feel
// as the toolkit's default, the one tooltip window (only with a display) and the listener that
// turns window events into the scheduler's event contexts; and the tooltip-tracking calls that
// plug-ins use, which do nothing while there is no tooltip window.
#pragma once

#include "kernel/api.h"

namespace zub::ui {

class TrackingTooltipWindow;

// Fills the start and stop hooks of the view toolkit services with the two below.
void install_viewjuce();
// Makes and installs the pieces (a second call does nothing), and removes and deletes them.
void patcherview_initjuce();
void patcherview_uninitjuce();
// The tooltip window (null without one) and whether the listener is installed.
TrackingTooltipWindow* patcherview_tooltipwindow();
bool patcherview_listening();

}  // namespace zub::ui

ZUB_API void patcherview_start_tooltip_tracking(void);
ZUB_API void patcherview_stop_tooltip_tracking(void);
ZUB_API void patcherview_set_tooltip_tracking(long on);
ZUB_API long patcherview_get_tooltip_tracking(void);
// The component (a toolkit component) has its tip shown at once.
ZUB_API void patcherview_track_tooltip_for_component(void* component);
