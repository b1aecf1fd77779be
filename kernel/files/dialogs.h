// The file dialogs that plug-ins call: the application's open and save panels, reached through
// the file services. With no one to answer them (no display, dialogs suppressed) they answer
// cancelled, so a message that shows one ends quietly.
#pragma once

#include <cstdint>

#include "kernel/api.h"

// 0 when the user chose a file: its name (MAX_PATH_CHARS bytes), folder and type are filled in;
// non-zero when cancelled. The type list filters what is shown; null and 0 offer every type.
ZUB_API int16_t open_dialog(char* name, int16_t* path, uint32_t* type, const uint32_t* types,
                            int16_t count);
// The same for saving: `name` comes in as the proposed name.
ZUB_API int16_t saveasdialog_extended(char* name, int16_t* path, uint32_t* type,
                                      const uint32_t* types, int16_t count);
