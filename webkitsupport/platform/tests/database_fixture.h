// What the encrypted-file and database-layer tests share: the root task's
// file services bound through a copy of its service table (slots
// replaceable per test, restored by the next boot), a fresh file system of
// the test's own, the handset's files reached as host files, and OpenSSL's
// AES-CTR as the independent reading of the format.
#pragma once

#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "root/files.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"

namespace dbtest {

inline ndk::_u2r_thunk_table& table() {
  static ndk::_u2r_thunk_table copy;
  return copy;
}

// Binds a fresh copy of the root task's table and gives the test a file
// system of its own (its top as a host path).
inline std::string bootFiles() {
  static const bool once = [] {
    sim::drivers::register_all();
    root::init_thunks();
    return true;
  }();
  (void)once;
  table() = *root::p_u2r_table;
  ndk::rt::bind_service_table(&table());
  std::string tmpl = sim::kernel::run_folder() + "/dbtest.XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    ADD_FAILURE() << "mkdtemp";
    return {};
  }
  sim::drivers::register_fs0_at(tmpl + "/fs");
  EXPECT_EQ(root::init_file_system(), 1);
  return sim::drivers::fs0_host_root();
}

inline std::string hostPath(const std::string& handsetPath) { return sim::drivers::fs0_host_root() + handsetPath; }

inline void writeHost(const std::string& handsetPath, const std::string& bytes) {
  std::ofstream out(hostPath(handsetPath), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << handsetPath;
}

inline std::string readHost(const std::string& handsetPath) {
  std::ifstream in(hostPath(handsetPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool hostExists(const std::string& handsetPath) {
  struct ::stat st;
  return ::stat(hostPath(handsetPath).c_str(), &st) == 0;
}

// The creator's header of a file with data offset d.
inline std::string header(int32_t d) {
  std::string h(size_t(d), '\0');
  for (int32_t i = 0; i < d; ++i) h[size_t(i)] = char(0xA0 ^ (i * 7));
  return h;
}

// AES-CTR from block 0 (counter 0) over `bytes`, by OpenSSL.
inline std::string opensslCtr(const std::string& key, const std::string& bytes) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ctr()
                             : key.size() == 24 ? EVP_aes_192_ctr()
                                                : EVP_aes_256_ctr();
  unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(bytes.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The plaintext of a stored file as OpenSSL reads the format, or a reason
// in *error when the file is not well formed (D bytes, or D + 16B + 1 with
// a trailing byte 1..16).
inline std::string decryptStored(const std::string& file, int32_t d, const std::string& key, std::string* error) {
  error->clear();
  if (file.size() < size_t(d)) {
    *error = "shorter than D";
    return {};
  }
  if (file.size() == size_t(d)) return {};
  const size_t body = file.size() - size_t(d) - 1;
  if (body == 0 || body % 16 != 0) {
    *error = "length " + std::to_string(file.size()) + " is not D + 16B + 1";
    return {};
  }
  const unsigned t = uint8_t(file.back());
  if (t < 1 || t > 16) {
    *error = "trailing byte " + std::to_string(t);
    return {};
  }
  std::string plain = opensslCtr(key, file.substr(size_t(d), body));
  plain.resize(body - 16 + t);
  return plain;
}

// A key of n bytes from a seed.
inline std::string makeKey(size_t n, unsigned seed) {
  std::string k(n, '\0');
  for (size_t i = 0; i < n; ++i) k[i] = char((seed * 31 + i * 17 + 5) & 0xff);
  return k;
}

inline const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace dbtest
