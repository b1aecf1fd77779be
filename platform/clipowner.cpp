/*
 * Counts the owner changes of the X selection CLIPBOARD as XFixes events on a private display
 * connection. clipowner_watch opens the connection and asks for the events, clipowner_changes
 * drains the queue into a running count, and clipowner_unwatch closes it. All three share one
 * static record, whose display pointer tells whether a watch is on.
 */
#include "platform/clipowner.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace zub::platform {

namespace {

struct ClipOwner {
  Display* display = nullptr;
  int fixes_event = 0;
  long changes = 0;
};
ClipOwner& clipowner() {
  static ClipOwner c;
  return c;
}

}  // namespace

bool clipowner_watch() {
  ClipOwner& c = clipowner();
  if (c.display) return true;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int error_base = 0;
  if (!XFixesQueryExtension(display, &c.fixes_event, &error_base)) {
    XCloseDisplay(display);
    return false;
  }
  XFixesSelectSelectionInput(display, DefaultRootWindow(display),
                             XInternAtom(display, "CLIPBOARD", False),
                             XFixesSetSelectionOwnerNotifyMask);
  // Heard from now on: the selection of events reaches the server before anything else is asked.
  XSync(display, False);
  c.display = display;
  return true;
}

long clipowner_changes() {
  ClipOwner& c = clipowner();
  if (!c.display) return 0;
  XSync(c.display, False);
  while (XPending(c.display) > 0) {
    XEvent e;
    XNextEvent(c.display, &e);
    // XFixes events are numbered from the base the server gave in clipowner_watch, so the type is
    // compared with base plus offset.
    if (e.type == c.fixes_event + XFixesSelectionNotify) ++c.changes;
  }
  return c.changes;
}

void clipowner_unwatch() {
  ClipOwner& c = clipowner();
  if (c.display) XCloseDisplay(c.display);
  c.display = nullptr;
}

}  // namespace zub::platform
