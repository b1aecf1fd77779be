// Owner changes of the X selection CLIPBOARD, heard on a connection of Zub's own: how many the
// server has reported since the watch began. X keeps no change count of its clipboard; a change
// of owner is what every put by any client makes.
#pragma once

namespace zub::platform {

// Starts watching (once): false without a display or without the server's "fixes" extension.
bool clipowner_watch();
// The owner changes counted so far (never fewer than at an earlier call, across watches too): a
// round trip first, so that every change made before the call is counted. Main thread.
long clipowner_changes();
// Stops watching and closes the connection.
void clipowner_unwatch();

}  // namespace zub::platform
