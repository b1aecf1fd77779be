#include "graphics/vector/jsvg.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graphics/imagecodec.h"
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

// Past the first `terminator` from p, or null when there is none.
const char* jsvg_find_past(const char* p, const char* end, const char* terminator) {
  size_t n = std::strlen(terminator);
  for (; size_t(end - p) >= n; ++p)
    if (std::memcmp(p, terminator, n) == 0) return p + n;
  return nullptr;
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

bool jsvg_side_ok(double v) {
  return std::isfinite(v) && v >= 1.0 && v <= double(zub::gfx::kSvgMaxImageSide);
}

// Whether an <image> may stay, made safe: embedded data only (a linked name would read any
// file), decoded here by the program's own checked decoder within the pixel budget (at most
// 16384 on a side), and handed to the toolkit again as a fresh PNG of our own encoding (its
// reader is not made for broken image data); a stated size within the budget too (the toolkit
// scales the image to the stated size).
bool jsvg_image_clean(juce::XmlElement& e) {
  juce::String link = e.getStringAttribute("xlink:href");
  if (!link.startsWith("data:")) return false;
  int comma = link.indexOf(",");
  if (comma < 0) return false;
  juce::MemoryOutputStream bytes;
  juce::String payload = link.substring(comma + 1).removeCharacters("\t\n\r ");
  if (!juce::Base64::convertFromBase64(bytes, payload)) return false;
  juce::Image image = zub::gfx::decode_image(bytes.getData(), bytes.getDataSize());
  if (!image.isValid() || !jsvg_side_ok(double(image.getWidth())) ||
      !jsvg_side_ok(double(image.getHeight())))
    return false;
  for (const char* key : {"width", "height"}) {
    if (!e.hasAttribute(key)) continue;
    double v = e.getStringAttribute(key).getFloatValue();
    if (!std::isfinite(v)) v = 0.0;
    // The toolkit scales to the integer part of the stated size.
    if (!jsvg_side_ok(std::floor(v))) return false;
  }
  juce::MemoryOutputStream png;
  if (!zub::gfx::encode_png(image, 0, png)) return false;
  e.setAttribute("xlink:href", "data:image/png;base64," +
                                   juce::Base64::toBase64(png.getData(), png.getDataSize()));
  return true;
}

// The reader compares some tag names with their namespace and some without, some in any case
// and some exactly: this matches all of those.
bool jsvg_is_tag(const juce::XmlElement& e, const char* tag) {
  return e.getTagNameWithoutNamespace().equalsIgnoreCase(tag);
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
  std::unordered_map<std::string, std::vector<juce::XmlElement*>> all_ids;
  std::vector<juce::XmlElement*> uses;
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    juce::XmlElement* e = item.e;
    if (item.in_clip) e->setAttribute("clip-path", "none");
    if (e != &root && !e->hasTagName("defs") && e->hasAttribute("id"))
      all_ids[e->getStringAttribute("id").toStdString()].push_back(e);
    if (jsvg_is_tag(*e, "use")) uses.push_back(e);
    bool clip = item.in_clip || jsvg_is_tag(*e, "clipPath");
    std::vector<juce::XmlElement*> children;
    for (juce::XmlElement* c = e->getFirstChildElement(); c;) {
      juce::XmlElement* next = c->getNextElement();
      if (jsvg_is_tag(*c, "image") && !jsvg_image_clean(*c))
        e->removeChildElement(c, true);
      else
        children.push_back(c);
      c = next;
    }
    // Pushed in reverse so that they come off in document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back({*it, clip});
  }
  // The reader resolves a reference by trying, in document order, every element with the id
  // until one serves; a <use> that names another <use> is read by recursion. So every element
  // with the id is a possible next step: the references between <use> elements must not run in
  // a circle, nor in chains longer than a few steps, and an id given to very many elements is
  // not followed at all.
  constexpr size_t kMaxSameId = 64;
  constexpr int kMaxHops = 4;
  // Each reference is looked up by a walk over the whole tree: only so many are followed.
  constexpr size_t kMaxLinkedUses = 256;
  size_t linked = 0;
  std::unordered_map<juce::XmlElement*, size_t> node_of;
  for (size_t i = 0; i < uses.size(); ++i) node_of.emplace(uses[i], i);
  std::vector<std::vector<size_t>> next(uses.size());
  std::vector<bool> cut(uses.size(), false);
  for (size_t i = 0; i < uses.size(); ++i) {
    juce::String link = uses[i]->getStringAttribute("xlink:href");
    if (!link.startsWithChar('#')) continue;
    if (++linked > kMaxLinkedUses) {
      cut[i] = true;
      continue;
    }
    auto it = all_ids.find(link.substring(1).toStdString());
    if (it == all_ids.end()) continue;
    if (it->second.size() > kMaxSameId) {
      cut[i] = true;
      continue;
    }
    for (juce::XmlElement* t : it->second) {
      auto n = node_of.find(t);
      if (n != node_of.end()) next[i].push_back(n->second);
    }
  }
  // Depth-first over the references without recursion: a step back onto the walk closes a
  // circle (that reference goes); a chain longer than the limit loses its first link.
  std::vector<int> state(uses.size(), 0), height(uses.size(), 0);
  struct Frame {
    size_t node, edge;
  };
  for (size_t root_use = 0; root_use < uses.size(); ++root_use) {
    if (state[root_use]) continue;
    std::vector<Frame> walk{{root_use, 0}};
    state[root_use] = 1;
    while (!walk.empty()) {
      Frame& f = walk.back();
      size_t i = f.node;
      if (!cut[i] && f.edge < next[i].size()) {
        size_t n = next[i][f.edge++];
        if (state[n] == 1) {
          cut[i] = true;
        } else if (state[n] == 0) {
          state[n] = 1;
          walk.push_back({n, 0});
        } else if (!cut[i]) {
          height[i] = std::max(height[i], height[n] + 1);
        }
        continue;
      }
      if (cut[i]) height[i] = 0;
      if (height[i] > kMaxHops) {
        cut[i] = true;
        height[i] = 0;
      }
      state[i] = 2;
      walk.pop_back();
      if (!walk.empty()) {
        size_t parent = walk.back().node;
        if (!cut[parent]) height[parent] = std::max(height[parent], height[i] + 1);
      }
    }
  }
  for (size_t i = 0; i < uses.size(); ++i)
    if (cut[i]) uses[i]->removeAttribute("xlink:href");
}

}  // namespace

namespace zub::gfx {

namespace {

bool jsvg_name_start(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80;
}

bool jsvg_name_char(unsigned char c) {
  return jsvg_name_start(c) || std::isdigit(c) || c == '-' || c == '.';
}

bool jsvg_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An entity or character reference at p ("&...;"): past it, or null when it is not one.
const char* jsvg_reference(const char* p, const char* end) {
  ++p;
  if (p < end && *p == '#') {
    ++p;
    bool hex = p < end && (*p == 'x' || *p == 'X');
    if (hex) ++p;
    const char* digits = p;
    while (p < end && (hex ? std::isxdigit((unsigned char)*p) : std::isdigit((unsigned char)*p)))
      ++p;
    if (p == digits || p - digits > 8) return nullptr;
  } else {
    if (p >= end || !jsvg_name_start((unsigned char)*p)) return nullptr;
    const char* name = p;
    while (p < end && jsvg_name_char((unsigned char)*p)) ++p;
    if (p - name > 64) return nullptr;
  }
  return (p < end && *p == ';') ? p + 1 : nullptr;
}

// A name at p: past it, or null.
const char* jsvg_name(const char* p, const char* end) {
  if (p >= end || !jsvg_name_start((unsigned char)*p)) return nullptr;
  while (p < end && jsvg_name_char((unsigned char)*p)) ++p;
  return p;
}

}  // namespace

bool svg_text_acceptable(const char* text, size_t size) {
  // Well-formed XML only: one root element, tags that close in order, quoted attribute values,
  // references that are references, processing instructions before the root and no other
  // declarations. The toolkit's XML reader descends by recursion and is not made for broken
  // text; what passes here it reads in one pass.
  if (!text) return false;
  const char* p = text;
  const char* end = text + size;
  if (!juce::CharPointer_UTF8::isValidString(text, int(std::min(size, size_t(INT32_MAX)))))
    return false;
  if (std::memchr(text, 0, size)) return false;
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  std::vector<std::string_view> open;
  bool root_done = false;
  long elements = 0;
  while (p < end) {
    if (*p != '<') {
      if (open.empty()) {
        if (!jsvg_space((unsigned char)*p)) return false;
        ++p;
      } else if (*p == '&') {
        p = jsvg_reference(p, end);
        if (!p) return false;
      } else {
        ++p;
      }
      continue;
    }
    if (jsvg_starts_with(p, end, "<!--")) {
      p = jsvg_find_past(p + 4, end, "-->");
      if (!p) return false;
    } else if (jsvg_starts_with(p, end, "<![CDATA[")) {
      if (open.empty()) return false;
      p = jsvg_find_past(p + 9, end, "]]>");
      if (!p) return false;
    } else if (jsvg_starts_with(p, end, "<?")) {
      if (!open.empty() || root_done) return false;
      p = jsvg_find_past(p + 2, end, "?>");
      if (!p) return false;
    } else if (jsvg_starts_with(p, end, "<!")) {
      return false;
    } else if (jsvg_starts_with(p, end, "</")) {
      const char* name = p + 2;
      const char* q = jsvg_name(name, end);
      if (!q || open.empty() || open.back() != std::string_view(name, size_t(q - name)))
        return false;
      while (q < end && jsvg_space((unsigned char)*q)) ++q;
      if (q >= end || *q != '>') return false;
      open.pop_back();
      if (open.empty()) root_done = true;
      p = q + 1;
    } else {
      if (root_done) return false;
      const char* name = p + 1;
      const char* q = jsvg_name(name, end);
      if (!q) return false;
      std::string_view tag(name, size_t(q - name));
      bool closed = false;
      std::vector<std::string_view> attributes;  // each name once
      while (true) {
        bool spaced = false;
        while (q < end && jsvg_space((unsigned char)*q)) {
          ++q;
          spaced = true;
        }
        if (q >= end) return false;
        if (*q == '>') {
          ++q;
          break;
        }
        if (*q == '/') {
          if (q + 1 >= end || q[1] != '>') return false;
          q += 2;
          closed = true;
          break;
        }
        if (!spaced) return false;
        const char* attr = q;
        q = jsvg_name(q, end);
        if (!q) return false;
        std::string_view attr_name(attr, size_t(q - attr));
        for (std::string_view seen : attributes)
          if (seen == attr_name) return false;
        attributes.push_back(attr_name);
        while (q < end && jsvg_space((unsigned char)*q)) ++q;
        if (q >= end || *q != '=') return false;
        ++q;
        while (q < end && jsvg_space((unsigned char)*q)) ++q;
        if (q >= end || (*q != '"' && *q != '\'')) return false;
        char quote = *q++;
        while (q < end && *q != quote) {
          if (*q == '<') return false;
          if (*q == '&') {
            q = jsvg_reference(q, end);
            if (!q) return false;
          } else {
            ++q;
          }
        }
        if (q >= end) return false;
        ++q;
      }
      if (++elements > kSvgMaxElements) return false;
      if (closed) {
        if (open.empty()) root_done = true;
      } else {
        if (int(open.size()) >= kSvgMaxDepth) return false;
        open.push_back(tag);
      }
      p = q;
    }
  }
  return open.empty() && root_done;
}

std::unique_ptr<juce::XmlElement> svg_parse_checked(const char* text, size_t size) {
  if (!text || size > kSvgMaxTextBytes) return nullptr;
  std::string copy(text, size);
  jsvg_blank_doctypes(copy);
  if (!svg_text_acceptable(copy.data(), copy.size())) return nullptr;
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
