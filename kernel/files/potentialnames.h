// Names of files that need not exist yet ("potential" names), their UTF-16 forms, absolute
// system paths, the absolute name of a file found by the search, and "file://" URLs.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

// Room of the text path_toabsolutesystempath writes, terminator included.
constexpr int32_t SYSTEM_PATH_CHARS = 512;

ZUB_API int16_t path_frompotentialpathname(const char* name, int16_t* path, char* filename);
ZUB_API int16_t path_topotentialname(int16_t path, const char* name, char* dst, int16_t check);
ZUB_API int16_t path_topotentialunicodename(int16_t path, const char* name, uint16_t** out,
                                            long* length);
ZUB_API int16_t path_fromunicodepathname(const uint16_t* name, int16_t* path, char* filename,
                                         int16_t mustexist);
// The system path of a file that need not exist, into `dst` (SYSTEM_PATH_CHARS bytes): a
// further volume is spelt by its mount point. -1 and an empty text when the name does not fit.
ZUB_API int16_t path_toabsolutesystempath(int16_t path, const char* name, char* dst);
ZUB_API int16_t path_absolutepath(symbol** out, symbol* name, const uint32_t* types,
                                  int16_t count);
// The "file://" URL of a file found by the search (`name` may carry a "#" or "?" part), into
// `out` (MAX_PATH_CHARS bytes): every byte but the unreserved characters of RFC 3986 and "/" is
// percent-encoded. -1 when the file is not found or the URL does not fit.
ZUB_API int16_t path_tourl(const char* name, char* out);
// The program object's "pathtest".
ZUB_API void path_test(symbol* name);

#include <string>
#include <string_view>

namespace zub {
// A system path as the path of a "file://" URL: every byte but the unreserved characters of
// RFC 3986 and "/" percent-encoded.
std::string url_encode_path(std::string_view path);
}  // namespace zub
