// Matching file names without regard to case. Linux file systems compare names byte for byte;
// the rest of Zub expects "Read Me.txt", "read me.txt" and a decomposed "Read Me.txt" to name
// one file. A name is looked up exactly first; only when that misses is the folder's name table
// asked, which holds every entry under its folded form (canonical composition, then lower case).
// The table of a folder is built once and kept until the folder changes, so that names that
// are missing do not make the folder be read again at every lookup.
#pragma once

#include <string>
#include <string_view>

namespace zub::platform {

// The canonical composition (form C) of UTF-8 text as code points; false when the text is not
// UTF-8. The kernel's text layer gives it (kernel/files/pathcache.cpp); the platform layer
// builds on nothing of the kernel.
using NameComposer = bool (*)(std::string_view utf8, std::u32string* composed);
void set_name_composer(NameComposer compose);

// The folded form: canonical composition, then lower case. Text that is not UTF-8, or any text
// while no composer is set, has its ASCII letters lowered and its other bytes kept.
std::string fold_name(std::string_view name);

// The real name of the entry of the folder (a canonical absolute path) whose name folds like
// `name`: 0, or ENOENT (or the error that kept the folder from being read). When several
// entries fold alike, the one first in byte order answers.
int match_name(const char* folder, const char* name, std::string* actual);

// Forgets every kept table, and the number of times a folder was read for its table (tests).
void forget_name_tables();
long name_table_reads();

}  // namespace zub::platform
