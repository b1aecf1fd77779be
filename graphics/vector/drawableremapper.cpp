/*
 * Swaps colours in a tree of drawables by looking up each shape's fill and stroke in a map of fill
 * dictionaries. Both setters store through setMapDictionary. copyAndRemap clones the drawing, then
 * remap walks the clone, so entries set later do not reach copies already made.
 */
#include "graphics/vector/drawableremapper.h"

#include <vector>

#include "graphics/toolkit.h"
#include "kernel/containers/dictionary.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

DrawableRemapper::~DrawableRemapper() { clear(); }

void DrawableRemapper::setMapColor(juce::Colour from, juce::Colour to) {
  dictionary* d = dictionary_new();
  atom rgba[4];
  atom_setfloat(rgba + 0, to.getRed() / 255.0);
  atom_setfloat(rgba + 1, to.getGreen() / 255.0);
  atom_setfloat(rgba + 2, to.getBlue() / 255.0);
  atom_setfloat(rgba + 3, to.getAlpha() / 255.0);
  dictionary_appendatoms(d, gensym("color"), 4, rgba);
  dictionary_appendsym(d, gensym("type"), gensym("color"));
  setMapDictionary(from, d);
}

void DrawableRemapper::setMapDictionary(juce::Colour from, dictionary* fill, double, double) {
  if (!fill) return;
  auto [it, fresh] = map_.try_emplace(from.getARGB(), fill);
  if (!fresh) {
    // Setting the same dictionary again must not free it, since the entry still points to it.
    if (it->second != fill) object_free(it->second);
    it->second = fill;
  }
}

void DrawableRemapper::clear() {
  // Frees once per entry, so one dictionary must not be stored under two colours.
  for (auto& [argb, d] : map_) object_free(d);
  map_.clear();
}

bool DrawableRemapper::replacement(const juce::FillType& fill, juce::FillType& out) const {
  if (!fill.isColour()) return false;
  // Alpha is part of the key: an entry for 0xFFFF0000 does not match 0x80FF0000.
  auto it = map_.find(fill.colour.getARGB());
  if (it == map_.end()) return false;
  jgraphics_filltype_from_dictionary(it->second, 0.0, 0.0, 100.0, 100.0, out);
  return true;
}

void DrawableRemapper::remap(juce::Drawable& root) const {
  if (map_.empty()) return;
  std::vector<juce::Component*> todo{&root};
  while (!todo.empty()) {
    juce::Component* node = todo.back();
    todo.pop_back();
    if (auto* shape = dynamic_cast<juce::DrawableShape*>(node)) {
      juce::FillType fill;
      // A new fill is not looked up again, so entries red to blue and blue to red exchange the two
      // colours.
      if (replacement(shape->getFill(), fill)) shape->setFill(fill);
      if (replacement(shape->getStrokeFill(), fill)) shape->setStrokeFill(fill);
      continue;
    }
    for (int i = node->getNumChildComponents(); --i >= 0;)
      if (juce::Component* child = node->getChildComponent(i)) todo.push_back(child);
  }
}

std::unique_ptr<juce::Drawable> DrawableRemapper::copyAndRemap() const {
  if (!drawable_) return nullptr;
  std::unique_ptr<juce::Drawable> copy = drawable_->createCopy();
  if (copy) remap(*copy);
  return copy;
}
