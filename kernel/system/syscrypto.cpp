#include "kernel/system/syscrypto.h"

#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "kernel/runtime/types.h"
#include "kernel/system/sysmem.h"

namespace {

// The memory BIO and its functions take int sizes: larger blocks go through in pieces.
constexpr long BIO_CHUNK = 1L << 30;

// The crypto library, loaded with its algorithms the first time a digest or base64 is asked
// for, rather than with the program: most runs never ask. Its functions are reached through
// these pointers, each of the type its header declares.
struct Crypto {
  bool ok = false;
  decltype(&OPENSSL_init_crypto) init_crypto = nullptr;
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
  decltype(&BIO_new) bio_new = nullptr;
  decltype(&BIO_new_mem_buf) bio_new_mem_buf = nullptr;
  decltype(&BIO_s_mem) bio_s_mem = nullptr;
  decltype(&BIO_f_base64) bio_f_base64 = nullptr;
  decltype(&BIO_set_flags) bio_set_flags = nullptr;
  decltype(&BIO_push) bio_push = nullptr;
  decltype(&BIO_write) bio_write = nullptr;
  decltype(&BIO_read) bio_read = nullptr;
  decltype(&BIO_ctrl) bio_ctrl = nullptr;
  decltype(&BIO_free) bio_free = nullptr;
  decltype(&BIO_free_all) bio_free_all = nullptr;
};

Crypto load_crypto() {
  Crypto c;
  void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return c;
  bool all = true;
  auto find = [lib, &all](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
    all = all && slot;
  };
  find(c.init_crypto, "OPENSSL_init_crypto");
  find(c.md_ctx_new, "EVP_MD_CTX_new");
  find(c.md_ctx_free, "EVP_MD_CTX_free");
  find(c.md5, "EVP_md5");
  find(c.digest_init, "EVP_DigestInit_ex");
  find(c.digest_update, "EVP_DigestUpdate");
  find(c.digest_final, "EVP_DigestFinal_ex");
  find(c.bio_new, "BIO_new");
  find(c.bio_new_mem_buf, "BIO_new_mem_buf");
  find(c.bio_s_mem, "BIO_s_mem");
  find(c.bio_f_base64, "BIO_f_base64");
  find(c.bio_set_flags, "BIO_set_flags");
  find(c.bio_push, "BIO_push");
  find(c.bio_write, "BIO_write");
  find(c.bio_read, "BIO_read");
  find(c.bio_ctrl, "BIO_ctrl");
  find(c.bio_free, "BIO_free");
  find(c.bio_free_all, "BIO_free_all");
  // The library stays loaded for the life of the process, as if the program had linked it.
  c.ok = all && c.init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                  OPENSSL_INIT_ADD_ALL_DIGESTS,
                              nullptr) == 1;
  return c;
}

// The library's functions, or null when it cannot be loaded (the digests and base64 then fail).
const Crypto* crypto() {
  static const Crypto c = load_crypto();
  return c.ok ? &c : nullptr;
}

// A base64 filter over `sink`, without line breaks; the filter owns the sink.
BIO* base64_over(const Crypto& c, BIO* sink) {
  BIO* b64 = c.bio_new(c.bio_f_base64());
  if (!b64) {
    c.bio_free(sink);
    return nullptr;
  }
  c.bio_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  return c.bio_push(b64, sink);
}

}  // namespace

void syscrypto_init() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

int32_t md5_hash(const void* data, long size, char** out) {
  if (!data || size < 1 || !out) return ERR_GENERIC;
  const Crypto* c = crypto();
  if (!c) return ERR_GENERIC;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = c->md_ctx_new();
  bool ok = ctx && c->digest_init(ctx, c->md5(), nullptr) == 1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (long left = size; ok && left > 0;) {
    long n = left < BIO_CHUNK ? left : BIO_CHUNK;
    ok = c->digest_update(ctx, p, size_t(n)) == 1;
    p += n;
    left -= n;
  }
  ok = ok && c->digest_final(ctx, digest, &length) == 1 && length == 16;
  c->md_ctx_free(ctx);
  if (!ok) return ERR_GENERIC;
  char* text = static_cast<char*>(sysmem_newptr(33));
  if (!text) return ERR_OUT_OF_MEMORY;
  static const char hex[] = "0123456789abcdef";
  for (unsigned i = 0; i < 16; ++i) {
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 15];
  }
  text[32] = 0;
  *out = text;
  return ERR_NONE;
}

int32_t b64_encode_nonl(const void* data, long size, char** out, long* outsize) {
  if (!out || !outsize || size < 0 || (!data && size > 0)) return ERR_GENERIC;
  const Crypto* c = crypto();
  if (!c) return ERR_GENERIC;
  BIO* mem = c->bio_new(c->bio_s_mem());
  BIO* b64 = mem ? base64_over(*c, mem) : nullptr;
  if (!b64) return ERR_OUT_OF_MEMORY;
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  for (long left = size; ok && left > 0;) {
    int n = int(left < BIO_CHUNK ? left : BIO_CHUNK);
    ok = c->bio_write(b64, p, n) == n;
    p += n;
    left -= n;
  }
  ok = ok && int(c->bio_ctrl(b64, BIO_CTRL_FLUSH, 0, nullptr)) == 1;
  BUF_MEM* encoded = nullptr;
  if (ok) c->bio_ctrl(mem, BIO_C_GET_BUF_MEM_PTR, 0, reinterpret_cast<char*>(&encoded));
  int32_t result = ERR_GENERIC;
  if (ok && encoded) {
    char* text = static_cast<char*>(sysmem_newptr(encoded->length + 1));
    if (text) {
      if (encoded->length) std::memcpy(text, encoded->data, encoded->length);
      text[encoded->length] = 0;
      *out = text;
      *outsize = long(encoded->length + 1);
      result = ERR_NONE;
    } else {
      result = ERR_OUT_OF_MEMORY;
    }
  }
  c->bio_free_all(b64);
  return result;
}

int32_t b64_unencode_nonl(const char* text, long size, char** out, long* outsize) {
  if (!text || !out || !outsize || size < 0 || size > INT_MAX) return ERR_GENERIC;
  const Crypto* c = crypto();
  if (!c) return ERR_GENERIC;
  // Decoded bytes never outnumber the text's; empty text still gets a block of its own.
  char* bytes = static_cast<char*>(sysmem_newptrclear(size_t(size > 0 ? size : 1)));
  if (!bytes) return ERR_OUT_OF_MEMORY;
  long decoded = 0;
  if (size > 0) {
    BIO* mem = c->bio_new_mem_buf(text, int(size));
    BIO* b64 = mem ? base64_over(*c, mem) : nullptr;
    if (!b64) {
      sysmem_freeptr(bytes);
      return ERR_OUT_OF_MEMORY;
    }
    while (decoded < size) {
      int n = c->bio_read(b64, bytes + decoded, int(size - decoded));
      if (n <= 0) break;
      decoded += n;
    }
    c->bio_free_all(b64);
    // Text of which nothing decodes is not base64: say so rather than hand out no bytes.
    if (decoded == 0) {
      sysmem_freeptr(bytes);
      return ERR_GENERIC;
    }
  }
  *out = bytes;
  *outsize = decoded;
  return ERR_NONE;
}
