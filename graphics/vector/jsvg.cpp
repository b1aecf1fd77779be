#include "graphics/vector/jsvg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graphics/imagepaths.h"
#include "graphics/surface.h"
#include "graphics/toolkit.h"
#include "graphics/vector/drawableremapper.h"
#include "kernel/files/locatefile.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/hashtab.h"
#include "kernel/runtime/symbol.h"
#include "kernel/system/post.h"
#include "kernel/system/sysmem.h"

struct t_jsvg {
  juce::Drawable* drawable = nullptr;  // owned; null when the text made no drawing
};

struct t_jsvg_remap {
  DrawableRemapper remapper;
};

namespace {

hashtab* g_jsvg_cache = nullptr;
long g_jsvg_cache_reads = 0;

// Drawables are toolkit components: made and deleted under the message thread's lock when the
// caller is another thread (file reads and destruction may come from any thread).
class JsvgToolkitLock {
 public:
  JsvgToolkitLock() {
    juce::MessageManager* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm && !mm->isThisTheMessageThread()) lock_.emplace();
  }

 private:
  std::optional<juce::MessageManagerLock> lock_;
};

bool jsvg_starts_with(const char* p, const char* end, const char* lit) {
  size_t n = std::strlen(lit);
  return size_t(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

bool jsvg_starts_with_nocase(const char* p, const char* end, const char* lit) {
  size_t n = std::strlen(lit);
  if (size_t(end - p) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(p[i])) != lit[i]) return false;
  return true;
}

// The end of a construct closed by `terminator`, or `end`.
const char* jsvg_skip_past(const char* p, const char* end, const char* terminator) {
  size_t n = std::strlen(terminator);
  for (; size_t(end - p) >= n; ++p)
    if (std::memcmp(p, terminator, n) == 0) return p + n;
  return end;
}

// Blanks every document type declaration (with its internal subset): the XML reader expands the
// entities it declares recursively and without bound. Entity names used in the text then stay
// as they are written.
void jsvg_blank_doctypes(std::string& text) {
  size_t at = 0;
  while (true) {
    size_t start = std::string::npos;
    for (size_t i = at; i + 9 <= text.size(); ++i) {
      if (text[i] == '<' && jsvg_starts_with_nocase(text.data() + i, text.data() + text.size(),
                                                    "<!doctype")) {
        start = i;
        break;
      }
    }
    if (start == std::string::npos) return;
    size_t i = start + 9;
    int brackets = 0;
    char quote = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        if (brackets > 0) --brackets;
      } else if (c == '>' && brackets == 0) {
        break;
      }
    }
    size_t stop = i < text.size() ? i + 1 : text.size();
    for (size_t k = start; k < stop; ++k) text[k] = ' ';
    at = stop;
  }
}

// The pixel size an embedded image declares in its header (PNG, JPEG, GIF: what the toolkit's
// image reader decodes); false for anything else.
bool jsvg_image_header_size(const uint8_t* b, size_t n, long* w, long* h) {
  if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
    *w = (long(b[16]) << 24) | (long(b[17]) << 16) | (long(b[18]) << 8) | long(b[19]);
    *h = (long(b[20]) << 24) | (long(b[21]) << 16) | (long(b[22]) << 8) | long(b[23]);
    return true;
  }
  if (n >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
    *w = long(b[6]) | (long(b[7]) << 8);
    *h = long(b[8]) | (long(b[9]) << 8);
    return true;
  }
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    size_t i = 2;
    while (i + 4 <= n) {
      if (b[i] != 0xFF) return false;
      uint8_t marker = b[i + 1];
      if (marker == 0xFF) {
        ++i;
        continue;
      }
      if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        i += 2;
        continue;
      }
      size_t len = (size_t(b[i + 2]) << 8) | b[i + 3];
      bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                 marker != 0xCC;
      if (sof) {
        if (i + 9 > n) return false;
        *h = (long(b[i + 5]) << 8) | long(b[i + 6]);
        *w = (long(b[i + 7]) << 8) | long(b[i + 8]);
        return true;
      }
      if (len < 2) return false;
      i += 2 + len;
    }
  }
  return false;
}

bool jsvg_side_ok(double v) {
  return std::isfinite(v) && v >= 1.0 && v <= double(zub::gfx::kSvgMaxImageSide);
}

// Whether an <image> may stay: embedded data only (a linked name would read any file), a
// decodable header of at most the pixel budget each way, and a stated size within it too (the
// toolkit scales the image to the stated size).
bool jsvg_image_allowed(const juce::XmlElement& e) {
  juce::String link = e.getStringAttribute("xlink:href");
  if (!link.startsWith("data:")) return false;
  int comma = link.indexOf(",");
  if (comma < 0) return false;
  juce::MemoryOutputStream bytes;
  juce::String payload = link.substring(comma + 1).removeCharacters("\t\n\r ");
  // The header is at the start; JPEG frame headers may follow other segments, so decode the
  // whole payload (bounded by the text limit).
  if (!juce::Base64::convertFromBase64(bytes, payload)) return false;
  long w = 0, h = 0;
  if (!jsvg_image_header_size(static_cast<const uint8_t*>(bytes.getData()), bytes.getDataSize(),
                              &w, &h))
    return false;
  if (!jsvg_side_ok(double(w)) || !jsvg_side_ok(double(h))) return false;
  for (const char* key : {"width", "height"}) {
    if (!e.hasAttribute(key)) continue;
    double v = e.getStringAttribute(key).getFloatValue();
    if (!std::isfinite(v)) v = 0.0;
    // The toolkit scales to the integer part of the stated size.
    if (!jsvg_side_ok(std::floor(v))) return false;
  }
  return true;
}

bool jsvg_is_tag(const juce::XmlElement& e, const char* tag) {
  return e.getTagNameWithoutNamespace() == tag;
}

// Makes a parsed document safe for the toolkit's SVG reader, without recursion:
// - images that are not small embedded data are removed;
// - nothing inside a clip path is clipped itself (a clip path whose content names it again, or
//   inherits its name, would be read without end);
// - a <use> whose chain of references runs in a circle or too long loses its reference (the
//   reader follows each link by recursion).
void jsvg_sanitize(juce::XmlElement& root) {
  struct Item {
    juce::XmlElement* e;
    bool in_clip;
  };
  std::vector<Item> todo{{&root, false}};
  // The first element with each id, in the order the reader searches (depth first, the root and
  // "defs" elements themselves excluded).
  std::unordered_map<std::string, juce::XmlElement*> ids;
  std::vector<juce::XmlElement*> uses;
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    juce::XmlElement* e = item.e;
    if (item.in_clip) e->setAttribute("clip-path", "none");
    if (e != &root && !e->hasTagName("defs") && e->hasAttribute("id"))
      ids.try_emplace(e->getStringAttribute("id").toStdString(), e);
    if (jsvg_is_tag(*e, "use")) uses.push_back(e);
    bool clip = item.in_clip || jsvg_is_tag(*e, "clipPath");
    std::vector<juce::XmlElement*> children;
    for (juce::XmlElement* c = e->getFirstChildElement(); c;) {
      juce::XmlElement* next = c->getNextElement();
      if (jsvg_is_tag(*c, "image") && !jsvg_image_allowed(*c))
        e->removeChildElement(c, true);
      else
        children.push_back(c);
      c = next;
    }
    // Pushed in reverse so that they come off in document order (the id map keeps the first).
    for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back({*it, clip});
  }
  auto target_of = [&](juce::XmlElement* e) -> juce::XmlElement* {
    juce::String link = e->getStringAttribute("xlink:href");
    if (!link.startsWithChar('#')) return nullptr;
    auto it = ids.find(link.substring(1).toStdString());
    return it == ids.end() ? nullptr : it->second;
  };
  for (juce::XmlElement* use : uses) {
    std::unordered_set<juce::XmlElement*> seen{use};
    juce::XmlElement* at = target_of(use);
    bool bad = false;
    for (int steps = 0; at && jsvg_is_tag(*at, "use"); ++steps) {
      if (steps >= 32 || !seen.insert(at).second) {
        bad = true;
        break;
      }
      at = target_of(at);
    }
    if (bad) use->removeAttribute("xlink:href");
  }
}

}  // namespace

namespace zub::gfx {

bool svg_depth_within_limit(const char* text, size_t size) {
  const char* p = text;
  const char* end = text + size;
  long depth = 0;
  while (p < end) {
    if (*p != '<') {
      ++p;
      continue;
    }
    if (jsvg_starts_with(p, end, "<!--")) {
      p = jsvg_skip_past(p + 4, end, "-->");
    } else if (jsvg_starts_with(p, end, "<![CDATA[")) {
      p = jsvg_skip_past(p + 9, end, "]]>");
    } else if (jsvg_starts_with(p, end, "<?")) {
      p = jsvg_skip_past(p + 2, end, "?>");
    } else if (jsvg_starts_with(p, end, "<!")) {
      p = jsvg_skip_past(p + 2, end, ">");
    } else if (jsvg_starts_with(p, end, "</")) {
      if (depth > 0) --depth;
      p = jsvg_skip_past(p + 2, end, ">");
    } else {
      // An opening tag: to its '>' outside quoted values; "/>" closes it at once.
      ++p;
      char quote = 0;
      char last = 0;
      while (p < end) {
        char c = *p++;
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        if (!quote && c != '>') last = c;
        if (!quote && c == '>') break;
      }
      if (last != '/' && ++depth > kSvgMaxDepth) return false;
    }
  }
  return true;
}

std::unique_ptr<juce::XmlElement> svg_parse_checked(const char* text, size_t size) {
  if (!text || size > kSvgMaxTextBytes) return nullptr;
  if (!svg_depth_within_limit(text, size)) return nullptr;
  std::string copy(text, size);
  jsvg_blank_doctypes(copy);
  juce::XmlDocument doc(juce::String::fromUTF8(copy.data(), int(copy.size())));
  std::unique_ptr<juce::XmlElement> xml = doc.getDocumentElement();
  if (xml) jsvg_sanitize(*xml);
  return xml;
}

juce::Drawable* svg_drawable_from_text(const char* text, size_t size) {
  std::unique_ptr<juce::XmlElement> xml = svg_parse_checked(text, size);
  return xml ? juce::Drawable::createFromSVG(*xml).release() : nullptr;
}

long jsvg_cache_reads() { return g_jsvg_cache_reads; }

juce::Drawable* jsvg_drawable(t_jsvg* svg) { return svg ? svg->drawable : nullptr; }

}  // namespace zub::gfx

namespace {

// A record for the parsed document (the drawable may be null); under the toolkit lock when
// asked, as file reads may come from any thread.
t_jsvg* jsvg_from_text(const char* text, size_t size, bool lock) {
  std::unique_ptr<juce::XmlElement> xml = zub::gfx::svg_parse_checked(text, size);
  if (!xml) return nullptr;
  auto* svg = new t_jsvg;
  if (lock) {
    JsvgToolkitLock held;
    svg->drawable = juce::Drawable::createFromSVG(*xml).release();
  } else {
    svg->drawable = juce::Drawable::createFromSVG(*xml).release();
  }
  return svg;
}

}  // namespace

t_jsvg* jsvg_create_from_file(const char* filename, int16_t path) {
  if (!filename) return nullptr;
  char name[2048];
  std::snprintf(name, sizeof name, "%s", filename);
  bool temporary = false;
  if (path > 0) {
    // A file of a collective is read through a copy in the temporary folder, deleted after.
    char tmpname[2048] = {0};
    int16_t tmppath = 0;
    if (zub::gfx::image_copytotempfile(path, name, &tmppath, tmpname) != 0) {
      error("jsvg_create_from_file: unable to write temp file");
      return nullptr;
    }
    std::snprintf(name, sizeof name, "%s", tmpname);
    path = tmppath;
    temporary = true;
  }
  t_jsvg* svg = nullptr;
  std::string full;
  if (!zub::gfx::image_path_of_file(name, path, &full)) {
    error("jsvg_create_from_file: can't get pathname");
  } else {
    std::vector<uint8_t> bytes;
    if (zub::gfx::image_read_file(name, path, zub::gfx::kSvgMaxTextBytes, &bytes))
      svg = jsvg_from_text(reinterpret_cast<const char*>(bytes.data()), bytes.size(), true);
  }
  if (temporary) zub::gfx::image_deletefile(name, path);
  return svg;
}

t_jsvg* jsvg_create_from_xmlstring(const char* xml) {
  if (!xml) return nullptr;
  return jsvg_from_text(xml, std::strlen(xml), false);
}

t_jsvg* jsvg_create_from_resource(const void* bundle, const char* name) {
  if (!name) return nullptr;
  atom type;
  atom_setsym(&type, gensym("svg"));
  void* data = nullptr;
  long size = 0;
  jgraphics_get_resource_data(bundle, name, 1, &type, &data, &size);
  t_jsvg* svg = nullptr;
  if (data && size > 0) svg = jsvg_from_text(static_cast<const char*>(data), size_t(size), false);
  if (data) sysmem_freeptr(data);
  return svg;
}

void jsvg_load_cached(symbol* name, t_jsvg** out) {
  if (!name || !out) return;
  if (!g_jsvg_cache) {
    g_jsvg_cache = hashtab_new(0);
  } else {
    void* held = nullptr;
    if (hashtab_lookup(g_jsvg_cache, name, &held) == 0 && held) {
      *out = static_cast<t_jsvg*>(held);
      return;
    }
  }
  char found[2048];
  std::snprintf(found, sizeof found, "%s", name->name);
  int16_t path = 0;
  uint32_t outtype = 0;
  const uint32_t type = 0x73766720;  // 'svg '
  if (locatefile_extended(found, &path, &outtype, &type, 1) != 0) return;
  ++g_jsvg_cache_reads;
  t_jsvg* svg = jsvg_create_from_file(found, path);
  if (!svg) return;
  hashtab_storeflags(g_jsvg_cache, name, svg, 2);
  *out = svg;
}

void jsvg_load_drawable(symbol* name, juce::Drawable** out) {
  if (!out) return;
  t_jsvg* svg = nullptr;
  jsvg_load_cached(name, &svg);
  if (svg && svg->drawable) *out = svg->drawable;
}

void jsvg_get_size(t_jsvg* svg, double* width, double* height) {
  double w = 0.0, h = 0.0;
  if (svg && svg->drawable) {
    juce::Rectangle<int> b = svg->drawable->getBounds();
    w = double(b.getX() + b.getWidth());
    h = double(b.getY() + b.getHeight());
  }
  if (width) *width = w;
  if (height) *height = h;
}

void jsvg_destroy(t_jsvg* svg) {
  if (!svg) return;
  {
    JsvgToolkitLock held;
    delete svg->drawable;
  }
  delete svg;
}

void jsvg_render(t_jsvg* svg, t_jgraphics* g) {
  if (!svg || !svg->drawable || !g || !g->state) return;
  svg->drawable->draw(g->state->graphics(), 1.0f, g->state->to_target());
}

void jgraphics_draw_jsvg(t_jgraphics* g, t_jsvg* svg, t_rect* r, long, double opacity) {
  if (!g || !g->state || !svg || !svg->drawable || !r) return;
  juce::Rectangle<float> area(float(r->x), float(r->y), float(r->width), float(r->height));
  if (!area.isFinite()) return;
  juce::AffineTransform fit = juce::RectanglePlacement(36).getTransformToFit(
      svg->drawable->getDrawableBounds(), area);
  svg->drawable->draw(g->state->graphics(), float(opacity),
                      fit.followedBy(g->state->to_target()));
}

t_jsvg_remap* jsvg_remap_create(t_jsvg* svg) {
  auto* r = new t_jsvg_remap;
  r->remapper.setDrawable(svg ? svg->drawable : nullptr);
  return r;
}

void jsvg_remap_addcolor(t_jsvg_remap* r, t_jrgba* from, t_jrgba* to) {
  if (!r || !from || !to) return;
  r->remapper.setMapColor(juce_color_from_jrgba(from), juce_color_from_jrgba(to));
}

void jsvg_remap_perform(t_jsvg_remap* r, t_jsvg** out) {
  if (!r || !out) return;
  auto* svg = new t_jsvg;
  {
    JsvgToolkitLock held;
    svg->drawable = r->remapper.copyAndRemap().release();
  }
  *out = svg;
}

void jsvg_remap_destroy(t_jsvg_remap* r) { delete r; }
