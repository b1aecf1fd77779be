// The content layer joined to the shell: packages, package archives, translation tables and
// their preference, interface strings.
#pragma once

namespace zub {

// Fills the shell's hooks and the libraries' hooks the content layer answers.
void content_wiring();

}  // namespace zub
