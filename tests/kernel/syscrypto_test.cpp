// MD5 digests and base64 through the crypto library.
#include "kernel/system/syscrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/system/sysmem.h"

namespace {

// Compares MD5 digests and base64 text with known vectors, and checks which arguments are refused.
// Small helpers call the library, copy the block it hands out into a string and free that block
// with sysmem_freeptr, so the tests compare plain strings. Lengths are passed explicitly, so zero
// bytes count as data.
std::string md5_of(const std::string& bytes) {
  char* text = nullptr;
  EXPECT_EQ(md5_hash(bytes.data(), long(bytes.size()), &text), 0);
  std::string out = text ? text : "";
  if (text) sysmem_freeptr(text);
  return out;
}

TEST(Md5Hash, RfcTestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5_of(c.input), c.digest) << c.input;
}

TEST(Md5Hash, BinaryBytesAndRefusals) {
  std::string all_bytes;
  // Byte 0 comes first, so a digest that stopped at a terminator would cover nothing.
  for (int i = 0; i < 256; ++i) all_bytes.push_back(char(i));
  EXPECT_EQ(md5_of(all_bytes), "e2c865db4162bed963bfaa9ef6ac18f0");

  char* text = nullptr;
  EXPECT_EQ(md5_hash(nullptr, 3, &text), -1);
  EXPECT_EQ(md5_hash("abc", 0, &text), -1);
  EXPECT_EQ(md5_hash("abc", 3, nullptr), -1);
  EXPECT_EQ(text, nullptr);
}

// Preset to -1, the size must be filled in by the call. It includes the terminator: "f" becomes
// "Zg==", four characters, so the size is 5.
std::string encode(const std::string& bytes, long* size_out = nullptr) {
  char* text = nullptr;
  long size = -1;
  EXPECT_EQ(b64_encode_nonl(bytes.data(), long(bytes.size()), &text, &size), 0);
  if (!text) return "(none)";
  std::string out = text;
  EXPECT_EQ(size, long(out.size()) + 1) << "the size counts the terminator";
  if (size_out) *size_out = size;
  sysmem_freeptr(text);
  return out;
}

// Decodes, checking that the block has the text's size and is zero past the decoded bytes.
int32_t decode(const std::string& text, std::string* bytes) {
  char* out = nullptr;
  long size = -1;
  int32_t r = b64_unencode_nonl(text.data(), long(text.size()), &out, &size);
  if (r != 0) {
    EXPECT_EQ(out, nullptr);
    return r;
  }
  EXPECT_NE(out, nullptr);
  if (!out) return -99;
  // For "Zg==" the block has 4 bytes and the decoded size is 1, so the loop below expects three
  // zero bytes. Empty text still yields a block, of one byte.
  EXPECT_EQ(sysmem_ptrsize(out), text.empty() ? 1u : text.size());
  for (size_t i = size_t(size); i < sysmem_ptrsize(out); ++i) EXPECT_EQ(out[i], 0) << i;
  bytes->assign(out, size_t(size));
  sysmem_freeptr(out);
  return r;
}

TEST(Base64, RfcVectorsBothWays) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text) << c.bytes;
    std::string back;
    EXPECT_EQ(decode(c.text, &back), 0) << c.text;
    EXPECT_EQ(back, c.bytes) << c.text;
  }
}

TEST(Base64, LongBinaryDataStaysOnOneLine) {
  std::string bytes;
  // The i / 256 term keeps the data from repeating: i * 7 alone starts over after 256 bytes, but
  // here byte 0 is 0 and byte 256 is 1.
  for (int i = 0; i < 3000; ++i) bytes.push_back(char((i * 7 + i / 256) & 0xFF));
  std::string text = encode(bytes);
  // 3000 bytes are 1000 groups of three, four characters each, with no padding.
  EXPECT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::string back;
  ASSERT_EQ(decode(text, &back), 0);
  EXPECT_EQ(back, bytes);
}

TEST(Base64, TextThatDoesNotDecode) {
  std::string back;
  EXPECT_EQ(decode("!!!!", &back), -1);
  EXPECT_EQ(decode("Zm9v\nYmFy", &back), -1) << "line breaks are not part of this form";
  EXPECT_EQ(decode("Zm9vYmFy!!", &back), 0) << "decoding stops at the first foreign character";
  EXPECT_EQ(back, "foobar");

  char* out = nullptr;
  long size = 0;
  EXPECT_EQ(b64_unencode_nonl(nullptr, 4, &out, &size), -1);
  EXPECT_EQ(b64_unencode_nonl("Zm9v", 4, nullptr, &size), -1);
  // A negative length is refused, while a zero length is valid here, as the empty vector above
  // shows; md5_hash refuses zero.
  EXPECT_EQ(b64_unencode_nonl("Zm9v", -1, &out, &size), -1);
  EXPECT_EQ(b64_encode_nonl(nullptr, 3, &out, &size), -1);
  EXPECT_EQ(b64_encode_nonl("abc", 3, &out, nullptr), -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
