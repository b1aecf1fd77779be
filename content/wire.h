// Fills the hooks that the content layer answers: the kernel's package and translation entries,
// the document loader's package archives and the patcher's transaction labels.
#pragma once

namespace zub::content {

void content_wire();
// The classes the content layer registers ("zubzlib"), once the object system runs.
void content_initclasses();

}  // namespace zub::content
