/*
 * Looks at the X server from outside the toolkit: finds windows by title, measures them and copies
 * root window pixels into a JUCE image; it also stores and loads such images as PNG. An X query
 * opens its own Connection and closes it on return, so nothing but plain window ids and images
 * passes between calls. wait_for_window repeats find_window, which walks the tree with search and
 * compares what title_of reads.
 */
#include "tests/support/display/x_screen.h"

// The toolkit's names first: the X headers define macros that its headers would trip over.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace zub::test {

namespace {

// Closes the display on whichever path a function returns; get() is null when the display could
// not be opened, so callers check it first.
class Connection {
 public:
  Connection() : d_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (d_) XCloseDisplay(d_);
  }
  Display* get() const { return d_; }

 private:
  Display* d_;
};

std::string title_of(Display* d, Window w) {
  // True looks the atom up without making it; None means that no client has made it, so no window
  // can carry the property.
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", True);
  if (net_name != None && utf8 != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so 1024 reads at most 4096 bytes of title.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      std::string t(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!t.empty()) return t;
    }
  }
  // WM_NAME, in whatever encoding it was written (the toolkit writes UTF-8).
  XTextProperty prop{};
  if (!XGetWMName(d, w, &prop) || !prop.value) return {};
  std::string t;
  char** list = nullptr;
  int count = 0;
  // A positive result counts characters that could not be converted and still comes with a list;
  // only negative values are errors, and then the raw bytes are used.
  if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list && count > 0) {
    t = list[0];
    XFreeStringList(list);
  } else {
    t.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
  }
  XFree(prop.value);
  return t;
}

// Depth first, a window before its children. A window that is not viewable or has another title is
// still searched below, since a window manager may put the titled window inside a frame.
Window search(Display* d, Window w, const std::string& title) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && title_of(d, w) == title)
    return w;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = search(d, children[i], title);
  if (children) XFree(children);
  return found;
}

int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Brings a colour channel of any width to 0..255: with mask 0xf800 the shift is 11 and the maximum
// 31, so a value of 16 becomes 16 * 255 / 31 = 131.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const unsigned long v = (pixel & mask) >> shift_of(mask);
  const unsigned long max = mask >> shift_of(mask);
  return uint8_t(max == 255 ? v : v * 255 / max);
}

}  // namespace

unsigned long find_window(const std::string& title) {
  Connection c;
  if (!c.get()) return 0;
  return search(c.get(), DefaultRootWindow(c.get()), title);
}

bool window_bounds(unsigned long window, juce::Rectangle<int>* bounds) {
  Connection c;
  if (!c.get() || !window) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(c.get(), window, &a)) return false;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a frame, so the window's
  // own origin is translated to root coordinates.
  XTranslateCoordinates(c.get(), window, DefaultRootWindow(c.get()), 0, 0, &x, &y, &child);
  if (bounds) *bounds = {x, y, a.width, a.height};
  return true;
}

unsigned long wait_for_window(const std::string& title, int timeout_ms,
                              const std::function<void()>& between) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (unsigned long w = find_window(title)) return w;
    if (std::chrono::steady_clock::now() >= end) return 0;
    // `between` takes the place of the sleep, so it then sets the pace of the loop.
    if (between)
      between();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

juce::Image grab_screen(const juce::Rectangle<int>& area) {
  Connection c;
  if (!c.get() || area.isEmpty()) return {};
  Display* d = c.get();
  // The area must lie within the root window; XGetImage answers anything beyond it with a BadMatch
  // error.
  XImage* x = XGetImage(d, DefaultRootWindow(d), area.getX(), area.getY(),
                        unsigned(area.getWidth()), unsigned(area.getHeight()), AllPlanes, ZPixmap);
  if (!x) return {};
  juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
  {
    // The inner scope ends the pixel access before the image is returned.
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int j = 0; j < area.getHeight(); ++j)
      for (int i = 0; i < area.getWidth(); ++i) {
        const unsigned long p = XGetPixel(x, i, j);
        out.setPixelColour(i, j,
                           juce::Colour(channel(p, x->red_mask), channel(p, x->green_mask),
                                        channel(p, x->blue_mask)));
      }
  }
  XDestroyImage(x);
  return image;
}

bool write_png(const juce::Image& image, const std::string& path) {
  juce::File file(path);
  // A JUCE output stream opens an existing file at its end, so an old picture has to go first or
  // the new one would be appended to it.
  file.deleteFile();
  juce::FileOutputStream out(file);
  if (!out.openedOk()) return false;
  juce::PNGImageFormat png;
  return png.writeImageToStream(image, out);
}

juce::Image read_png(const std::string& path) {
  juce::File file(path);
  if (!file.existsAsFile()) return {};
  return juce::ImageFileFormat::loadFrom(file);
}

}  // namespace zub::test
