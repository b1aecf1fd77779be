// Zub's plug-in SDK: everything a plug-in bundle may call. Include this one header, or the
// header of each area it uses. A plug-in links no Zub library: the program resolves these names
// when it loads the bundle (sdk/README.md).
#pragma once

#include "zub/types.h"
#include "zub/handles.h"
#include "zub/methods.h"
#include "zub/system.h"
#include "zub/atoms.h"
#include "zub/runtime.h"
#include "zub/attributes.h"
#include "zub/sched.h"
#include "zub/containers.h"
#include "zub/files.h"
#include "zub/graphics.h"
#include "zub/patcher.h"
#include "zub/undo.h"
#include "zub/objects.h"
#include "zub/midi.h"
#include "zub/loader.h"
#include "zub/audio.h"
#include "zub/dataview.h"
#include "zub/ui.h"
#include "zub/app.h"
#include "zub/platform.h"
