/*
 * Decodes embedded base64 text into bytes and passes them to the image decoder; text that fails to
 * decode gives a null image.
 */
#include "graphics/missingimage.h"

#include <cstring>

#include "graphics/imagecodec.h"
#include "kernel/system/syscrypto.h"
#include "kernel/system/sysmem.h"

namespace zub::gfx {

namespace {
#include "graphics/missingimage.inc"
}  // namespace

juce::Image missing_image() {
  char* bytes = nullptr;
  long size = 0;
  if (b64_unencode_nonl(kMissingImageBase64, long(std::strlen(kMissingImageBase64)), &bytes,
                        &size) != 0)
    return {};
  juce::Image image = decode_image(bytes, size_t(size));
  // Freed only now because decode_image reads from this buffer.
  sysmem_freeptr(bytes);
  return image;
}

}  // namespace zub::gfx
