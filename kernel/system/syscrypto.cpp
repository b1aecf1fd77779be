#include "kernel/system/syscrypto.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/runtime/types.h"
#include "kernel/system/sysmem.h"

namespace {

// The memory BIO and its functions take int sizes: larger blocks go through in pieces.
constexpr long BIO_CHUNK = 1L << 30;

// A base64 filter over `sink`, without line breaks; the filter owns the sink.
BIO* base64_over(BIO* sink) {
  BIO* b64 = BIO_new(BIO_f_base64());
  if (!b64) {
    BIO_free(sink);
    return nullptr;
  }
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  return BIO_push(b64, sink);
}

}  // namespace

void syscrypto_init() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                          OPENSSL_INIT_ADD_ALL_DIGESTS,
                      nullptr);
}

int32_t md5_hash(const void* data, long size, char** out) {
  if (!data || size < 1 || !out) return ERR_GENERIC;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (long left = size; ok && left > 0;) {
    long n = left < BIO_CHUNK ? left : BIO_CHUNK;
    ok = EVP_DigestUpdate(ctx, p, size_t(n)) == 1;
    p += n;
    left -= n;
  }
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == 16;
  EVP_MD_CTX_free(ctx);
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
  BIO* mem = BIO_new(BIO_s_mem());
  BIO* b64 = mem ? base64_over(mem) : nullptr;
  if (!b64) return ERR_OUT_OF_MEMORY;
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  for (long left = size; ok && left > 0;) {
    int n = int(left < BIO_CHUNK ? left : BIO_CHUNK);
    ok = BIO_write(b64, p, n) == n;
    p += n;
    left -= n;
  }
  ok = ok && BIO_flush(b64) == 1;
  BUF_MEM* encoded = nullptr;
  if (ok) BIO_get_mem_ptr(mem, &encoded);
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
  BIO_free_all(b64);
  return result;
}

int32_t b64_unencode_nonl(const char* text, long size, char** out, long* outsize) {
  if (!text || !out || !outsize || size < 0 || size > INT_MAX) return ERR_GENERIC;
  // Decoded bytes never outnumber the text's; empty text still gets a block of its own.
  char* bytes = static_cast<char*>(sysmem_newptrclear(size_t(size > 0 ? size : 1)));
  if (!bytes) return ERR_OUT_OF_MEMORY;
  long decoded = 0;
  if (size > 0) {
    BIO* mem = BIO_new_mem_buf(text, int(size));
    BIO* b64 = mem ? base64_over(mem) : nullptr;
    if (!b64) {
      sysmem_freeptr(bytes);
      return ERR_OUT_OF_MEMORY;
    }
    while (decoded < size) {
      int n = BIO_read(b64, bytes + decoded, int(size - decoded));
      if (n <= 0) break;
      decoded += n;
    }
    BIO_free_all(b64);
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
