// MD5 digests and base64 through the crypto library, which is loaded, with its error strings
// and algorithms, the first time one of them is asked for; when it cannot be loaded they fail
// (-1). Results are new blocks from sysmem_newptr that the caller frees with sysmem_freeptr.
#pragma once

#include <cstdint>

// Start-up: seeds the C library's pseudo-random generator with the time.
void syscrypto_init();

// 0 and the 32-character lower-case hexadecimal MD5 digest of the bytes, terminated; -1 for
// null bytes, a size below 1 or a null out pointer.
int32_t md5_hash(const void* data, long size, char** out);

// 0 and the base64 text of the bytes, without line breaks and terminated; its size counts the
// terminator. -1 for null arguments or a negative size (null bytes are allowed with size 0),
// -4 when memory runs out.
int32_t b64_encode_nonl(const void* data, long size, char** out, long* outsize);
// 0 and a new zeroed block of `size` bytes holding the decoded bytes, `outsize` their number.
// Decoding stops at the first character that is not base64; text with line breaks is not
// decoded. -1 for null arguments, a negative size, or text of which nothing could be
// decoded; -4 when memory runs out.
int32_t b64_unencode_nonl(const char* text, long size, char** out, long* outsize);
