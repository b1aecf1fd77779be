// Change notices for folders, over inotify: one inotify instance and one reader thread for the
// whole process. A subscription names a folder and a notice function; the reader thread calls
// the function (with its context) whenever something inside the folder changes: an entry made,
// deleted, renamed, written, closed after writing or touched, or the folder itself deleted or
// moved. Notices carry no detail: the subscriber looks at the folder itself.
//
// Notices run on the reader thread and must be short (setting a clock, say). Several
// subscriptions may name one folder: the system watches it once.
#pragma once

#include <cstddef>

namespace zub::platform {

using WatchNotice = void (*)(void* context);

// Subscribes to changes inside the folder (an absolute system path): a subscription number above
// 0, or minus an errno value: ENOSPC when the system's limit of watched folders is reached,
// ENOTDIR, ENOENT, EACCES ...
long watch_folder(const char* folder, WatchNotice notice, void* context);
// Ends a subscription; once this returns its notice is not called again. Unknown numbers are
// ignored.
void unwatch(long subscription);

// Waits until every change made before the call has been handed to the subscribers (tests).
void watch_flush();
// The number of subscriptions and of folders the system watches for them (tests).
size_t watch_subscriptions();
size_t watch_folders();
// From now on, refuses with ENOSPC a subscription that would make more than `most` folders
// watched, as the system does at its limit; -1 lifts the limit (tests).
void watch_limit_for_tests(long most);

}  // namespace zub::platform
