// The encrypted database files beside references, in one run:
//   Ctr4K/<bits>     4 KB counter-mode transforms, the key schedule built for
//                    each, by our AES and by OpenSSL's EVP AES-CTR with AES-NI
//                    switched off (OPENSSL_ia32cap; the table code against
//                    OpenSSL's code without the instructions);
//   Insert, Update,  SQLite statements through the encrypted file layer on
//   Query            the simulated file system against SQLite's own unix
//                    layer on a plain file, the same statements and pragmas.
// Each pair runs as "<op>/platform" and "<op>/reference"; after the run a
// table (bench/support) gives platform / reference time (below 1: faster).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/AES.h"
#include "platform/DatabaseFileLayer.h"
#include "platform/EncryptionInfoHooks.h"
#include "root/files.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "ratio.h"

namespace {

using Aurel::Platform::AES;

// OpenSSL reads its capability mask when the library loads: without AES-NI
// (bit 57) and carry-less multiplication (bit 33).
constexpr const char* kNoAesNi = "~0x200000200000000";

std::vector<uint8_t> benchKey(size_t n) {
  std::vector<uint8_t> k(n);
  for (size_t i = 0; i < n; ++i) k[i] = uint8_t(i * 13 + 1);
  return k;
}

// ---- counter mode --------------------------------------------------------------

void Ctr4K_platform(benchmark::State& state) {
  const std::vector<uint8_t> key = benchKey(size_t(state.range(0)) / 8);
  alignas(8) static uint8_t page[4096];
  uint32_t block = 0;
  for (auto _ : state) {
    uint8_t counter[16];
    AES::ctrCounter(block++, 0, counter);
    AES::ctrTransform(key.data(), int32_t(key.size()), counter, 256, page, page);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

void Ctr4K_reference(benchmark::State& state) {
  const std::vector<uint8_t> key = benchKey(size_t(state.range(0)) / 8);
  const EVP_CIPHER* cipher = state.range(0) == 128 ? EVP_aes_128_ctr()
                             : state.range(0) == 192 ? EVP_aes_192_ctr()
                                                     : EVP_aes_256_ctr();
  alignas(8) static uint8_t page[4096];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  uint32_t block = 0;
  for (auto _ : state) {
    uint8_t counter[16];
    AES::ctrCounter(block++, 0, counter);
    int n = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), counter);
    EVP_EncryptUpdate(ctx, page, &n, page, int(sizeof page));
    benchmark::DoNotOptimize(page);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}

// ---- SQLite ----------------------------------------------------------------------

// The benchmark's key table: one key and data offset for every file, and a
// file made with its header when it is missing, as the peer does.
std::string g_fsTop;
int benchHook(const char* path, uint8_t** key, int32_t* keyLength, int32_t* value) {
  static const std::vector<uint8_t> k = benchKey(16);
  const std::string host = g_fsTop + path;
  if (::access(host.c_str(), F_OK) != 0) {
    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) return -1;
    const std::string header(64, 'h');
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
  }
  *key = static_cast<uint8_t*>(std::malloc(k.size()));
  std::memcpy(*key, k.data(), k.size());
  *keyLength = int32_t(k.size());
  *value = 64;
  return 1;
}
void benchRelease(uint8_t* key) { std::free(key); }

struct Database {
  sqlite3* db = nullptr;
  std::string path;
};

// A database of 2,000 rows under one layer, opened once per benchmark.
Database open(bool platform, const char* name) {
  Database d;
  d.path = platform ? std::string("/media/usd/") + name : sim::kernel::run_folder() + "/" + name;
  if (platform) {
    const std::string host = g_fsTop + d.path;
    ::unlink(host.c_str());
    ::unlink((host + "-journal").c_str());
  } else {
    ::unlink(d.path.c_str());
    ::unlink((d.path + "-journal").c_str());
  }
  if (sqlite3_open_v2(d.path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      platform ? "ndk-unix" : "unix") != SQLITE_OK)
    return Database();
  sqlite3_exec(d.db,
               "PRAGMA synchronous = NORMAL;"
               "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v TEXT); CREATE INDEX tk ON t(k);"
               "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
               " INSERT INTO t(k, v) SELECT (i * 7919) % 2000, printf('%0100d', i) FROM n; COMMIT;",
               nullptr, nullptr, nullptr);
  return d;
}

void close(Database& d) {
  sqlite3_close(d.db);
  d.db = nullptr;
}

// One transaction of 100 inserts.
void insertRun(benchmark::State& state, bool platform) {
  Database d = open(platform, platform ? "insert.db" : "insert-plain.db");
  if (!d.db) return state.SkipWithError("no database");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(d.db, "INSERT INTO t(k, v) VALUES(?1, printf('%0100d', ?1))", -1, &st, nullptr);
  int k = 0;
  for (auto _ : state) {
    sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; ++i) {
      sqlite3_bind_int(st, 1, k++ % 5000);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    if (sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return state.SkipWithError("commit");
  }
  sqlite3_finalize(st);
  close(d);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
void Insert_platform(benchmark::State& state) { insertRun(state, true); }
void Insert_reference(benchmark::State& state) { insertRun(state, false); }

// One transaction updating 50 rows spread over the table.
void updateRun(benchmark::State& state, bool platform) {
  Database d = open(platform, platform ? "update.db" : "update-plain.db");
  if (!d.db) return state.SkipWithError("no database");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(d.db, "UPDATE t SET v = printf('%0100d', ?2) WHERE id = ?1", -1, &st, nullptr);
  int n = 0;
  for (auto _ : state) {
    sqlite3_exec(d.db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 50; ++i, ++n) {
      sqlite3_bind_int(st, 1, 1 + (n * 397) % 2000);
      sqlite3_bind_int(st, 2, n);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    if (sqlite3_exec(d.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return state.SkipWithError("commit");
  }
  sqlite3_finalize(st);
  close(d);
  state.SetItemsProcessed(int64_t(state.iterations()) * 50);
}
void Update_platform(benchmark::State& state) { updateRun(state, true); }
void Update_reference(benchmark::State& state) { updateRun(state, false); }

// Index lookups and a range scan, each statement a read transaction of its
// own: the lock, the journal and change-counter checks, cached pages.
void queryRun(benchmark::State& state, bool platform) {
  Database d = open(platform, platform ? "query.db" : "query-plain.db");
  if (!d.db) return state.SkipWithError("no database");
  sqlite3_stmt* point = nullptr;
  sqlite3_stmt* range = nullptr;
  sqlite3_prepare_v2(d.db, "SELECT v FROM t WHERE k = ?1", -1, &point, nullptr);
  sqlite3_prepare_v2(d.db, "SELECT count(*), max(v) FROM t WHERE id BETWEEN ?1 AND ?1 + 200", -1, &range, nullptr);
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i, ++n) {
      sqlite3_bind_int(point, 1, (n * 131) % 2000);
      while (sqlite3_step(point) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(point, 0));
      sqlite3_reset(point);
    }
    sqlite3_bind_int(range, 1, (n * 17) % 1800);
    while (sqlite3_step(range) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(range, 0));
    sqlite3_reset(range);
  }
  sqlite3_finalize(point);
  sqlite3_finalize(range);
  close(d);
  state.SetItemsProcessed(int64_t(state.iterations()) * 21);
}
void Query_platform(benchmark::State& state) { queryRun(state, true); }
void Query_reference(benchmark::State& state) { queryRun(state, false); }

ndk::_u2r_thunk_table g_table;

// The root services over a file system of the run's own, and the layer.
bool boot() {
  sim::drivers::register_all();
  std::string top = sim::kernel::run_folder() + "/dbbench.XXXXXX";
  if (mkdtemp(top.data()) == nullptr) return false;
  sim::drivers::register_fs0_at(top + "/fs");
  root::init_thunks();
  if (root::init_file_system() != 1) return false;
  g_table = *root::p_u2r_table;
  ndk::rt::bind_service_table(&g_table);
  g_fsTop = sim::drivers::fs0_host_root();
  Aurel::Platform::setEncryptionInfoHook(&benchHook);
  Aurel::Platform::setEncryptionInfoReleaseHook(&benchRelease);
  return Aurel::Platform::registerDatabaseFileLayer() == SQLITE_OK;
}

}  // namespace

BENCHMARK(Ctr4K_platform)->Name("Ctr4K/platform")->Arg(128)->Arg(256);
BENCHMARK(Ctr4K_reference)->Name("Ctr4K/reference")->Arg(128)->Arg(256);
BENCHMARK(Insert_platform)->Name("Insert/platform");
BENCHMARK(Insert_reference)->Name("Insert/reference");
BENCHMARK(Update_platform)->Name("Update/platform");
BENCHMARK(Update_reference)->Name("Update/reference");
BENCHMARK(Query_platform)->Name("Query/platform");
BENCHMARK(Query_reference)->Name("Query/reference");

int main(int argc, char** argv) {
  // OpenSSL took its mask when it loaded: run again with it set.
  if (!std::getenv("OPENSSL_ia32cap")) {
    ::setenv("OPENSSL_ia32cap", kNoAesNi, 1);
    ::execv("/proc/self/exe", argv);
    std::perror("database_bench: cannot run again with OPENSSL_ia32cap");
    return 1;
  }
  if (!boot()) {
    std::fprintf(stderr, "database_bench: cannot set up the simulated file system\n");
    return 1;
  }
  benchmark::AddCustomContext("OPENSSL_ia32cap", std::getenv("OPENSSL_ia32cap"));
  ndk_bench::Table table("database");
  table.row("counter mode, 128-bit key, 4 KB", "Ctr4K/platform/128", "Ctr4K/reference/128")
      .row("counter mode, 256-bit key, 4 KB", "Ctr4K/platform/256", "Ctr4K/reference/256")
      .row("insert", "Insert/platform", "Insert/reference")
      .row("update", "Update/platform", "Update/reference")
      .row("query", "Query/platform", "Query/reference");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
