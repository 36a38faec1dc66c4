// The text platform beside reference libraries on the same inputs, in one
// run: GBK, Shift_JIS and windows-1251 through decodeText / encodeText
// against iconv (4 MB each way), hostToASCII against libidn2 on 100,000
// host names (80% ASCII), and 10,000 random glyph loads through the font
// page cache against FreeType reading the same file from memory.
//
// Each pair runs as "<op>/platform" and "<op>/reference"; after the run a
// table (bench/support) gives platform / reference time (below 1: faster).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>
#include <idn2.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/FontFile.h"
#include "platform/HostToASCII.h"
#include "platform/Memory.h"
#include "platform/TextCodec.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "sim/usr.h"
#include "../support/root_thread.h"
#include "ratio.h"

namespace {

using namespace Aurel::Platform;

// A file that cannot be opened gives an empty string, not an error, because the iterators of an
// unopened stream start at its end. The font benchmarks meet a missing font in that form.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns. An existing file is replaced.
void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// ---- code pages ------------------------------------------------------------

struct Sample {
  // Grows in step with `units`, one whole piece at a time, so the two hold the same text after
  // each round.
  std::string bytes;      // about 4 MB in the encoding
  std::u16string units;   // the same text
  // Null when findEncoding knows no such encoding; the platform benchmarks then skip with an
  // error, while the iconv ones do not use it.
  TranscoderEncoding* record = nullptr;
};

// Text of the script the encoding is for (every character iconv maps both
// ways), with ASCII between words, repeated to about 4 MB.
Sample* makeSample(const char* name, const char* charset, uint32_t first, uint32_t last) {
  Sample* s = new Sample;
  s->record = findEncoding(name);
  // Naming the byte order keeps iconv from expecting or writing a byte order mark; the units are
  // passed as they lie in memory, low byte first.
  iconv_t enc = iconv_open(charset, "UTF-16LE");
  std::u16string piece;
  for (uint32_t u = first; u <= last; ++u) {
    char16_t unit = char16_t(u);
    char out[8];
    char* ip = reinterpret_cast<char*>(&unit);
    char* op = out;
    size_t il = 2, ol = sizeof out;
    // Puts the converter back in its initial state, so that a character that failed leaves nothing
    // behind for the next one.
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    // Characters the charset lacks are left out here, so the bulk conversion below does not stop
    // half way at one of them.
    if (iconv(enc, &ip, &il, &op, &ol) == size_t(-1)) continue;
    piece.push_back(unit);
    // The five added units count towards the size too: the first " and " comes after 7 characters
    // (size 12), and later ones after every two more (14 becomes 19, 21 becomes 26).
    if (piece.size() % 7 == 0) piece += u" and ";
  }
  // The piece is appended whole each round, so the sample ends at or just past 4,194,304 bytes and
  // never inside a character.
  while (s->bytes.size() < (4u << 20)) {
    std::string bytes(piece.size() * 4, '\0');
    char* ip = reinterpret_cast<char*>(piece.data());
    char* op = bytes.data();
    size_t il = piece.size() * 2, ol = bytes.size();
    iconv(enc, nullptr, nullptr, nullptr, nullptr);
    iconv(enc, &ip, &il, &op, &ol);
    // `ol` is the room left over. Twelve units, 7 GBK characters and " and ", get a 48-byte
    // buffer, use 7 * 2 + 5 = 19 bytes and leave 29, so 48 - 29 = 19 remain.
    bytes.resize(bytes.size() - ol);
    s->bytes += bytes;
    s->units += piece;
  }
  iconv_close(enc);
  return s;
}

Sample* sample(int which) {
  // All three samples are built on the first call, whichever is asked for. That call comes from a
  // benchmark, so findEncoding runs after boot() has copied the table files, and before the
  // caller's timed loop starts.
  static Sample* samples[3] = {makeSample("GBK", "GBK", 0x4E00, 0x9FA5),
                               makeSample("Shift_JIS", "SHIFT_JIS", 0x3041, 0x9FA5),
                               makeSample("windows-1251", "CP1251", 0x0400, 0x045F)};
  return samples[which];
}
// Indexed by the same `which` as the samples, so the order must stay the same as in sample().
const char* const kCharsets[3] = {"GBK", "SHIFT_JIS", "CP1251"};

void decodePlatform(benchmark::State& state, int which) {
  Sample* s = sample(which);
  if (s->record == nullptr) return state.SkipWithError("no table file");
  // No character of the samples takes less than one byte, so one unit per byte is always enough
  // room; the buffer is allocated once, outside the timing.
  std::u16string out(s->bytes.size() + 16, u'\0');
  for (auto _ : state) {
    // decodeText gets the addresses of both cursors, so each iteration sets them afresh to convert
    // the whole sample again.
    const uint8_t* in = reinterpret_cast<const uint8_t*>(s->bytes.data());
    char16_t* at = out.data();
    int32_t status = decodeText(s->record, &in, in + s->bytes.size(), &at, out.data() + out.size());
    if (status != 0) return state.SkipWithError("decode did not finish");
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->bytes.size()));
}

void decodeIconv(benchmark::State& state, int which) {
  Sample* s = sample(which);
  std::u16string out(s->bytes.size() + 16, u'\0');
  iconv_t cd = iconv_open("UTF-16LE", kCharsets[which]);
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = s->bytes.data();
    char* op = reinterpret_cast<char*>(out.data());
    // iconv counts bytes on both sides, hence two for each output unit.
    size_t il = s->bytes.size(), ol = out.size() * 2;
    iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->bytes.size()));
}

void encodePlatform(benchmark::State& state, int which) {
  Sample* s = sample(which);
  if (s->record == nullptr) return state.SkipWithError("no table file");
  // Both encoders get the same room, three bytes per unit, where these charsets need at most two.
  std::string out(s->units.size() * 3 + 16, '\0');
  for (auto _ : state) {
    const char16_t* in = s->units.data();
    uint8_t* at = reinterpret_cast<uint8_t*>(out.data());
    int32_t status = encodeText(s->record, &in, in + s->units.size(), &at,
                                reinterpret_cast<uint8_t*>(out.data()) + out.size());
    if (status != 0) return state.SkipWithError("encode did not finish");
    benchmark::DoNotOptimize(at);
  }
  // Counts encoded bytes, not UTF-16 bytes, so that encoding and decoding rates refer to the same
  // quantity.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->bytes.size()));
}

void encodeIconv(benchmark::State& state, int which) {
  Sample* s = sample(which);
  std::string out(s->units.size() * 3 + 16, '\0');
  iconv_t cd = iconv_open(kCharsets[which], "UTF-16LE");
  for (auto _ : state) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = reinterpret_cast<char*>(s->units.data());
    char* op = out.data();
    size_t il = s->units.size() * 2, ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->bytes.size()));
}

void DecodeGbk_platform(benchmark::State& s) { decodePlatform(s, 0); }
void DecodeGbk_reference(benchmark::State& s) { decodeIconv(s, 0); }
void DecodeShiftJis_platform(benchmark::State& s) { decodePlatform(s, 1); }
void DecodeShiftJis_reference(benchmark::State& s) { decodeIconv(s, 1); }
void DecodeCp1251_platform(benchmark::State& s) { decodePlatform(s, 2); }
void DecodeCp1251_reference(benchmark::State& s) { decodeIconv(s, 2); }
void EncodeGbk_platform(benchmark::State& s) { encodePlatform(s, 0); }
void EncodeGbk_reference(benchmark::State& s) { encodeIconv(s, 0); }
void EncodeShiftJis_platform(benchmark::State& s) { encodePlatform(s, 1); }
void EncodeShiftJis_reference(benchmark::State& s) { encodeIconv(s, 1); }
void EncodeCp1251_platform(benchmark::State& s) { encodePlatform(s, 2); }
void EncodeCp1251_reference(benchmark::State& s) { encodeIconv(s, 2); }

// ---- host names ------------------------------------------------------------

struct Hosts {
  // The same index is the same host in both lists. Each side gets the form its function takes, so
  // no conversion between them is timed.
  std::vector<std::u16string> utf16;
  std::vector<std::string> utf8;
};

const Hosts& hosts() {
  static Hosts* h = [] {
    Hosts* h = new Hosts;
    // The fixed seed makes every run use the same names. Adding, removing or reordering a draw
    // below changes all the names after it.
    std::mt19937 random(7);
    const char16_t* const words[] = {u"b\u00FCcher", u"\u4F8B\u3048", u"\u043F\u0440\u0438\u043C\u0435\u0440",
                                     u"caf\u00E9", u"\u00FCber", u"\uD55C\uAD6D"};
    for (int i = 0; i < 100000; ++i) {
      std::u16string host = u"www.";
      std::u16string label;
      // The bound is drawn anew at each test: the first four letters are certain, and a label can
      // reach 13.
      for (int k = 0; k < 4 + int(random() % 10); ++k) label.push_back(char16_t(u'a' + random() % 26));
      // One draw in five appends a non-ASCII word to the label, which gives the 20% of names that
      // need real conversion.
      host += random() % 5 == 0 ? label + words[random() % std::size(words)] : label;
      host += random() % 2 ? u".com" : u".example.org";
      std::string utf8;
      for (char16_t u : host) {
        // UTF-8 in one, two or three bytes; the words hold no surrogates, so no four-byte case is
        // needed. U+00FC becomes C3 BC, and U+4F8B becomes E4 BE 8B.
        if (u < 0x80) {
          utf8 += char(u);
        } else if (u < 0x800) {
          utf8 += char(0xC0 | (u >> 6));
          utf8 += char(0x80 | (u & 0x3F));
        } else {
          utf8 += char(0xE0 | (u >> 12));
          utf8 += char(0x80 | ((u >> 6) & 0x3F));
          utf8 += char(0x80 | (u & 0x3F));
        }
      }
      h->utf16.push_back(host);
      h->utf8.push_back(utf8);
    }
    return h;
  }();
  return *h;
}

void HostToAscii_platform(benchmark::State& state) {
  const Hosts& h = hosts();
  char out[256];
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::u16string& host : h.utf16) {
      // Summing the results and handing the total to DoNotOptimize keeps the compiler from
      // dropping the calls.
      total += hostToASCII(host.data(), int32_t(host.size()), out, int32_t(sizeof out));
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(h.utf16.size()));
}

void HostToAscii_reference(benchmark::State& state) {
  const Hosts& h = hosts();
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& host : h.utf8) {
      char* out = nullptr;
      // libidn2 allocates each result, so the reference time includes one allocation and one
      // release per converted host. A name it refuses adds nothing to the total.
      if (idn2_to_ascii_8z(host.c_str(), &out, IDN2_NO_TR46) == IDN2_OK) {
        total += int64_t(std::strlen(out));
        idn2_free(out);
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(h.utf8.size()));
}

// ---- glyph loads -----------------------------------------------------------

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphLoads = 10000;

// Both glyph benchmarks open their faces in this one library, so they differ in how the font's
// bytes arrive, not in FreeType's setup.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

// Seeded alike on each call, so two faces with the same glyph count get the same sequence.
// `glyphs` must be above zero, as it is the divisor.
std::vector<FT_UInt> glyphOrder(FT_Long glyphs) {
  std::mt19937 random(11);
  std::vector<FT_UInt> order(kGlyphLoads);
  for (FT_UInt& g : order) g = FT_UInt(random() % uint32_t(glyphs));
  return order;
}

void loadGlyphs(benchmark::State& state, FT_Face face) {
  // A width of 0 means the same as the height. The size has to be set before the loads, which
  // scale outlines to it.
  FT_Set_Pixel_Sizes(face, 0, 16);
  const std::vector<FT_UInt> order = glyphOrder(face->num_glyphs);
  for (auto _ : state) {
    // Embedded bitmaps are ignored and nothing is rendered, so a load is reading and scaling the
    // outline. Each one overwrites the face's single glyph slot.
    for (FT_UInt g : order) FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphLoads);
}

unsigned long streamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  auto* record = static_cast<Text::FontStreamRecord*>(stream->descriptor.pointer);
  // FreeType expects an error code for a seek but a byte count for a read. Seeking exactly to the
  // end succeeds: with a size of 100, offset 100 gives 0 and 101 gives 1.
  if (count == 0) return offset <= stream->size ? 0 : 1;  // a seek
  return static_cast<unsigned long>(record->read(&record->handle, int32_t(offset), buffer, int32_t(count)));
}

void GlyphLoads_platform(benchmark::State& state) {
  Text::FontFile* file = Text::openFontFile(nullptr, "/sys/font/DejaVuSans.ttf");
  // FreeType reads through `stream`, which points at this local record, so both must outlive the
  // face.
  Text::FontStreamRecord record = Text::fontStreamRecord(file);
  FT_StreamRec stream{};
  stream.size = record.size(&record.handle);
  stream.descriptor.pointer = &record;
  stream.read = streamRead;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = &stream;
  FT_Face face = nullptr;
  // An empty stream is rejected before FreeType sees it.
  if (stream.size == 0 || FT_Open_Face(library(), &args, 0, &face) != 0) {
    return state.SkipWithError("the font does not open through the page cache");
  }
  loadGlyphs(state, face);
  FT_Done_Face(face);
  // The stream has no close callback, so FT_Done_Face leaves the record open. It is closed here by
  // hand, after the face that read through it is gone.
  record.close(&record.handle);
}

void GlyphLoads_reference(benchmark::State& state) {
  // FreeType does not copy a memory face's bytes, so they must outlive the face. Being static,
  // they are also read only once, outside the timed loop.
  static std::string bytes = readHostFile(kFontPath);
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library(), reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                         0, &face) != 0) {
    return state.SkipWithError("no font");
  }
  loadGlyphs(state, face);
  FT_Done_Face(face);
}

// A global because it is bound by address and must last as long as the services are used.
ndk::_u2r_thunk_table g_table;
// 0x4000000 is 64 << 20, half of the 128u << 20 that boot() passes to set_heap_max.
char g_env[1024] = "HEAP_LIMIT=0x4000000";
char** benchEnv() { return reinterpret_cast<char**>(g_env); }

// The root services over a file system of the run's own, with the build's
// table files in "/sys/" and a font in "/sys/font".
bool boot() {
  sim::drivers::register_all();
  sim::drivers::usr::reset();
  sim::drivers::usr::set_heap_max(128u << 20);
  std::string top = sim::kernel::run_folder() + "/textbench.XXXXXX";
  // mkdtemp replaces the X's in place, so `top` holds the real folder name from here on and each
  // run gets a folder of its own.
  if (mkdtemp(top.data()) == nullptr) return false;
  sim::drivers::register_fs0_at(top + "/fs");
  root::init_all_thunks();
  root::user_heap_create();
  if (root::init_file_system() != 1) return false;
  // Copied after the thunks are set up, then changed in one entry, so the root's own table stays
  // as it was.
  g_table = *root::p_u2r_table;
  g_table.thread_get_env = benchEnv;
  ndk::rt::bind_service_table(&g_table);
  const std::string fs = sim::drivers::fs0_host_root();
  ::mkdir((fs + "/sys").c_str(), 0755);
  ::mkdir((fs + "/sys/font").c_str(), 0755);
  // The files are written straight to the host folder behind the simulated file system; only the
  // encoding tables are taken from the build's directory.
  for (const auto& entry : std::filesystem::directory_iterator(TPBENCH_TABLE_DIR)) {
    if (entry.path().extension() == ".enc") {
      writeHostFile(fs + "/sys/" + entry.path().filename().string(), readHostFile(entry.path().string()));
    }
  }
  // A missing font does not fail boot(): it leaves an empty file, and the text benchmarks can
  // still run.
  writeHostFile(fs + "/sys/font/DejaVuSans.ttf", readHostFile(kFontPath));
  return true;
}

}  // namespace

// These names must match the strings main() builds for the table, the operation followed by
// "/platform" or "/reference".
BENCHMARK(DecodeGbk_platform)->Name("DecodeGbk/platform");
BENCHMARK(DecodeGbk_reference)->Name("DecodeGbk/reference");
BENCHMARK(DecodeShiftJis_platform)->Name("DecodeShiftJis/platform");
BENCHMARK(DecodeShiftJis_reference)->Name("DecodeShiftJis/reference");
BENCHMARK(DecodeCp1251_platform)->Name("DecodeCp1251/platform");
BENCHMARK(DecodeCp1251_reference)->Name("DecodeCp1251/reference");
BENCHMARK(EncodeGbk_platform)->Name("EncodeGbk/platform");
BENCHMARK(EncodeGbk_reference)->Name("EncodeGbk/reference");
BENCHMARK(EncodeShiftJis_platform)->Name("EncodeShiftJis/platform");
BENCHMARK(EncodeShiftJis_reference)->Name("EncodeShiftJis/reference");
BENCHMARK(EncodeCp1251_platform)->Name("EncodeCp1251/platform");
BENCHMARK(EncodeCp1251_reference)->Name("EncodeCp1251/reference");
BENCHMARK(HostToAscii_platform)->Name("HostToAscii/platform");
BENCHMARK(HostToAscii_reference)->Name("HostToAscii/reference");
BENCHMARK(GlyphLoads_platform)->Name("GlyphLoads/platform");
BENCHMARK(GlyphLoads_reference)->Name("GlyphLoads/reference");

int main(int argc, char** argv) {
  if (!boot()) {
    std::fprintf(stderr, "textplatform_bench: cannot set up the simulated file system\n");
    return 1;
  }
  // Memory management is set up, and the benchmarks run, on a thread of the
  // root task, as the host's main thread is.
  ndk_bench::runOnRootThreadThenExit([&] {
    // Runs after boot() has bound the service table whose thread_get_env is benchEnv, and before
    // memory management starts.
    ndk::rt::_getenv_init();
    initializeMemoryManagement();
    ndk_bench::Table table("textplatform");
    // A new pair needs its operation listed here as well as its two BENCHMARK lines to get a row
    // with a ratio.
    for (const char* op : {"DecodeGbk", "DecodeShiftJis", "DecodeCp1251", "EncodeGbk", "EncodeShiftJis",
                           "EncodeCp1251", "HostToAscii", "GlyphLoads"})
      table.row(op, std::string(op) + "/platform", std::string(op) + "/reference");
    return ndk_bench::runBenchmarks(&argc, argv, table);
  });
}
