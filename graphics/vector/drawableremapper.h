// Recolouring of vector drawings: a map from source colours (32-bit ARGB words) to replacement
// fills, applied to copies of a drawable so that the drawing itself (usually shared through the
// SVG cache) never changes. SVG buttons, toolbar icons and the exported SVG remapping calls use
// it to show one file in the colours of the moment.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>

struct dictionary;

class DrawableRemapper {
 public:
  explicit DrawableRemapper(juce::Drawable* drawable = nullptr) : drawable_(drawable) {}
  ~DrawableRemapper();
  DrawableRemapper(const DrawableRemapper&) = delete;
  DrawableRemapper& operator=(const DrawableRemapper&) = delete;

  // Replaces the drawing (not owned); the map stays.
  void setDrawable(juce::Drawable* drawable) { drawable_ = drawable; }
  juce::Drawable* getDrawable() const { return drawable_; }
  // Shapes filled or stroked exactly in `from` (all four 8-bit components) take `to`.
  void setMapColor(juce::Colour from, juce::Colour to);
  // Shapes in `from` take the fill of the dictionary ("color" or a gradient, as fills are
  // described); the map owns the dictionary from then on. Gradients are laid out over a
  // 100 x 100 rectangle whatever the size given.
  void setMapDictionary(juce::Colour from, dictionary* fill, double width = 0, double height = 0);
  // Removes and frees every entry.
  void clear();
  size_t size() const { return map_.size(); }

  // A recoloured copy of the drawing, owned by the caller; null without a drawing.
  std::unique_ptr<juce::Drawable> copyAndRemap() const;
  // Recolours a tree in place (every depth, without recursion: drawings are outside data).
  void remap(juce::Drawable& root) const;

 private:
  // The replacement of a plain colour fill, when the map holds its colour.
  bool replacement(const juce::FillType& fill, juce::FillType& out) const;

  juce::Drawable* drawable_;
  std::map<uint32_t, dictionary*> map_;
};
