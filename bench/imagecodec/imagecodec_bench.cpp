// The image codecs beside the libraries that decode and write the nearest
// common formats, on the same pictures, in one run:
// - QDA decoding vs libjpeg-turbo decoding the same coefficients coded
//   arithmetically (both entropy-decode with adaptive binary coding and run
//   the accurate integer IDCT, no fancy upsampling), whole and a region (the
//   reference crops and skips scan lines);
// - QDA rewritten as baseline JPEG vs libjpeg-turbo transcoding the
//   arithmetic file's coefficients into a Huffman-coded one;
// - the baseline JPEG writer vs libjpeg-turbo's baseline encoder on the
//   same planes and tables;
// - QLA (wavelet) decoding, and QLA rewritten as JPEG, vs libjpeg-turbo
//   decoding (and decoding then encoding) a baseline JPEG of the same size;
// - QGA (progressive palette) decoding vs libpng reading the same picture
//   as an interlaced palette PNG, and QPA (frames of palette pictures)
//   decoding vs libpng reading each frame as a palette PNG with
//   transparency, both to RGB(A) in full.
//
// libjpeg-turbo's SIMD is disabled (JSIMD_FORCENONE=1) unless NDK_BENCH_SIMD=1.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "imagecodec/format_constants.h"
#include "imagecodec/jpeg_writer.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qda.h"
#include "imagecodec/qga.h"
#include "imagecodec/qla.h"
#include "imagecodec/qpa.h"
#include "imagewriters/writers.h"
#include "jpeg_oracle.h"
#include "std_host.h"
#include "ratio.h"

namespace {

using oracle::Bytes;
// Both are multiples of 16, giving 64 x 48 whole MCUs at 2x2 chroma subsampling.
// BM_LibjpegBaselineEncode relies on it when it takes 16 rows at a time.
constexpr int kW = 1024, kH = 768;

// One picture in the forms the QDA and JPEG writer benchmarks need. The two files carry the same
// quantised coefficients, and rawPlanes holds the samples of planes shifted back to 0 to 255 for
// libjpeg.
struct Fixture {
  Bytes arithmetic, qda;
  std::vector<std::vector<int16_t>> planes;  // Y full size, Cb and Cr half size, centred
  std::vector<std::vector<uint8_t>> rawPlanes;
};

// Built on the first call and shared afterwards. The benchmarks call it before their timing loops,
// so building it is not measured.
Fixture& Data() {
  static Fixture f = [] {
    Fixture d;
    Bytes rgb;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        rgb.push_back(static_cast<uint8_t>((x * 255) / kW ^ (y & 31)));
        // The sum can pass 255 and wraps in the cast: at x = 1, y = 767 it is 254 + 15 = 269,
        // stored as 13. This and the XOR above give the picture hard edges as well as ramps.
        rgb.push_back(static_cast<uint8_t>((y * 255) / kH + ((x * y) & 15)));
        rgb.push_back(static_cast<uint8_t>(((x + y) * 3) & 255));
      }
    oracle::CompressOptions o;
    o.h0 = o.v0 = 2;
    // This file serves only to read the coefficients back. The entropy coder does not change them,
    // so the QDA file made from them matches the arithmetic file, which is compressed with
    // otherwise equal options.
    const Bytes huffman = oracle::Compress(rgb, kW, kH, 3, o);
    o.arithmetic = true;
    d.arithmetic = oracle::Compress(rgb, kW, kH, 3, o);
    const oracle::Coefficients k = oracle::ReadCoefficients(huffman);
    imagewriters::QdaImage q;
    q.width = k.width;
    q.height = k.height;
    for (int c = 0; c < 3; ++c)
      q.components.push_back({k.comp[c].h, k.comp[c].v, k.comp[c].blocksAcross, k.comp[c].blocksDown,
                              k.comp[c].blocks, k.comp[c].quant});
    d.qda = imagewriters::WriteQda(q);
    // Planes for the writers: Y, Cb, Cr (Cb, Cr subsampled 2x2).
    d.planes.resize(3);
    d.rawPlanes.resize(3);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * kW + x) * 3];
        // Fixed-point luma: the weights add up to 256, so white gives 255 and, after centring,
        // 127.
        const int Y = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
        d.planes[0].push_back(static_cast<int16_t>(Y - 128));
        // Chroma is taken from the top left pixel of each 2 x 2 group, without averaging, which
        // gives planes of kW / 2 by kH / 2.
        if ((x & 1) == 0 && (y & 1) == 0) {
          // The weights add up to 0, so any grey gives 0 and the value is already centred. Pure
          // blue gives 128 * 255 >> 8 = 127, and pure yellow gives -128.
          const int cb = ((-43 * p[0] - 85 * p[1] + 128 * p[2]) >> 8);
          const int cr = ((128 * p[0] - 107 * p[1] - 21 * p[2]) >> 8);
          d.planes[1].push_back(static_cast<int16_t>(cb));
          d.planes[2].push_back(static_cast<int16_t>(cr));
        }
      }
    // Undoes the centring: -128 to 127 becomes 0 to 255, the form jpeg_write_raw_data takes.
    for (int c = 0; c < 3; ++c)
      for (int16_t v : d.planes[c]) d.rawPlanes[c].push_back(static_cast<uint8_t>(v + 128));
    return d;
  }();
  return f;
}

void BM_QdaDecode(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    // A new stream per iteration, since decoding moves its position. It is placed at byte 8 before
    // the decoder is called, as in the other QDA benchmarks.
    imagecodec::BufferImageStream s(d.qda.data(), static_cast<int>(d.qda.size()));
    s.seek(8);
    std::jmp_buf jump;
    imagecodec::QDADecodeControl control;
    imagecodec::QDAInitDecodeControl(&control, &jump);
    imagecodec::MemWriter out;
    // Room for the whole RGB picture, 1024 * 768 * 3 = 2,359,296 bytes, and one more.
    out.initialCapacity = kW * kH * 3 + 1;
    // The null argument stands where BM_QdaRegionDecode passes its region: here the whole picture
    // is decoded.
    const int r = imagecodec::QDADecode(imagecodec::GetMemoryManager(0), &s, &out, nullptr, &control);
    if (r != imagecodec::kQdaDone) state.SkipWithError("QDA decode failed");
    benchmark::DoNotOptimize(out.block);
  }
}

// Writes the whole image, row by row, as the QDA decoder writes its output.
void BM_LibjpegArithmeticDecode(benchmark::State& state) {
  Fixture& d = Data();
  // Allocated once, outside the timing, and overwritten by each iteration.
  Bytes image(static_cast<size_t>(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, which is why the libjpeg calls
    // are not checked. It must be in place before the create call and live as long as c.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, d.arithmetic.data(), static_cast<unsigned long>(d.arithmetic.size()));
    jpeg_read_header(&c, TRUE);
    c.dct_method = JDCT_ISLOW;
    // Chroma samples are simply repeated, which leaves out the smoothing filter that libjpeg
    // applies by default.
    c.do_fancy_upsampling = FALSE;
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    // libjpeg advances output_scanline with each row read, so it both ends the loop and selects
    // the destination row. jpeg_finish_decompress requires that all rows have been read.
    while (c.output_scanline < c.output_height) {
      JSAMPROW r = image.data() + static_cast<size_t>(c.output_scanline) * kW * 3;
      jpeg_read_scanlines(&c, &r, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_JpegWriter(benchmark::State& state) {
  Fixture& d = Data();
  // Luma has factors 2, 2 against 1, 1 for the half-size chroma planes, the same sampling that
  // BM_LibjpegBaselineEncode sets in comp_info.
  imagecodec::JpegPlane planes[3] = {{d.planes[0].data(), kW, kH, kW, 2, 2},
                                     {d.planes[1].data(), kW / 2, kH / 2, kW / 2, 1, 1},
                                     {d.planes[2].data(), kW / 2, kH / 2, kW / 2, 1, 1}};
  for (auto _ : state) {
    imagecodec::MemWriter out;
    out.initialCapacity = 1 << 20;
    if (imagecodec::WritePlanesAsJpeg(imagecodec::GetMemoryManager(0), &out, kW, kH, 3, 3, planes) != 0)
      state.SkipWithError("JPEG writer failed");
    benchmark::DoNotOptimize(out.block);
  }
}

void BM_LibjpegBaselineEncode(benchmark::State& state) {
  Fixture& d = Data();
  // The same tables as the writer: the standard tables divided by 8.
  unsigned int lum[64], chrom[64];
  for (int k = 0; k < 64; ++k) {
    // A table entry of 16 becomes 2. Below, the scale of 100 percent leaves the entries as they
    // are, and forcing baseline keeps them within 1 to 255.
    lum[k] = imagecodec::fmt::kLuminanceQuant[k] >> 3;
    chrom[k] = imagecodec::fmt::kChrominanceQuant[k] >> 3;
  }
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer, libjpeg allocates the output buffer and the caller has to free
    // it, after jpeg_destroy_compress.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    // Needs in_color_space to be set already, and must come before the settings below, since it
    // resets tables, sampling factors and options to their defaults.
    jpeg_set_defaults(&c);
    jpeg_add_quant_table(&c, 0, lum, 100, TRUE);
    jpeg_add_quant_table(&c, 1, chrom, 100, TRUE);
    // The planes go in as they are: libjpeg does neither colour conversion nor subsampling, so
    // only the transform, quantising and coding are compared.
    c.raw_data_in = TRUE;
    c.dct_method = JDCT_IFAST;
    // The standard Huffman tables are used in a single pass, without one to gather statistics.
    c.optimize_coding = FALSE;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    // Row pointers for one row of MCUs: 16 luma rows and 8 rows of each chroma plane.
    JSAMPROW rowsY[16], rowsCb[8], rowsCr[8];
    JSAMPARRAY data[3] = {rowsY, rowsCb, rowsCr};
    // 768 / 16 = 48 rounds. The last has y = 752 and reaches luma row 767 and chroma row 376 + 7 =
    // 383, the last of each plane.
    for (int y = 0; y < kH; y += 16) {
      for (int i = 0; i < 16; ++i) rowsY[i] = &d.rawPlanes[0][static_cast<size_t>(y + i) * kW];
      for (int i = 0; i < 8; ++i) {
        rowsCb[i] = &d.rawPlanes[1][static_cast<size_t>(y / 2 + i) * (kW / 2)];
        rowsCr[i] = &d.rawPlanes[2][static_cast<size_t>(y / 2 + i) * (kW / 2)];
      }
      jpeg_write_raw_data(&c, data, 16);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    free(mem);
  }
}

// ---- QDA: a region, and the rewrite as baseline JPEG ----

// The same picture with a row index every 4 MCU rows, so that a region
// decode can start near its top.
const Bytes& IndexedQda() {
  // Repeats the pixel formulas and sampling of Data(). They must stay equal, because
  // BM_LibjpegArithmeticRegionDecode decodes Data()'s arithmetic file as the reference for this
  // one.
  static Bytes file = [] {
    Bytes rgb;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        rgb.push_back(static_cast<uint8_t>((x * 255) / kW ^ (y & 31)));
        rgb.push_back(static_cast<uint8_t>((y * 255) / kH + ((x * y) & 15)));
        rgb.push_back(static_cast<uint8_t>(((x + y) * 3) & 255));
      }
    oracle::CompressOptions o;
    o.h0 = o.v0 = 2;
    const oracle::Coefficients k = oracle::ReadCoefficients(oracle::Compress(rgb, kW, kH, 3, o));
    imagewriters::QdaImage q;
    q.width = k.width;
    q.height = k.height;
    // There are (768 + 15) / 16 = 48 MCU rows, so the listed rows are 0, 4, 8 and so on up to 44:
    // twelve entries.
    for (int row = 0; row < (kH + 15) / 16; row += 4) q.restartRows.push_back(row);
    for (int c = 0; c < 3; ++c)
      q.components.push_back({k.comp[c].h, k.comp[c].v, k.comp[c].blocksAcross, k.comp[c].blocksDown,
                              k.comp[c].blocks, k.comp[c].quant});
    return imagewriters::WriteQda(q);
  }();
  return file;
}

// All values are multiples of 16, so libjpeg does not have to widen the region to whole MCUs. Both
// offsets are also multiples of 64, the spacing of IndexedQda's listed rows, so the region's top
// falls on one of them.
constexpr imagecodec::QdaRegion kRegion = {256, 192, 512, 384};

void BM_QdaRegionDecode(benchmark::State& state) {
  const Bytes& file = IndexedQda();
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(file.data(), static_cast<int>(file.size()));
    s.seek(8);
    std::jmp_buf jump;
    imagecodec::QDADecodeControl control;
    imagecodec::QDAInitDecodeControl(&control, &jump);
    imagecodec::MemWriter out;
    out.initialCapacity = kW * kH * 3 + 1;
    // The output block is still sized for the whole picture, although only the region is asked
    // for.
    if (imagecodec::QDADecode(imagecodec::GetMemoryManager(0), &s, &out, &kRegion, &control) !=
        imagecodec::kQdaDone)
      state.SkipWithError("QDA region decode failed");
    benchmark::DoNotOptimize(out.block);
  }
}

// The region's rows and columns (rounded out to whole MCUs by libjpeg).
void BM_LibjpegArithmeticRegionDecode(benchmark::State& state) {
  Fixture& d = Data();
  Bytes image(static_cast<size_t>(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, d.arithmetic.data(), static_cast<unsigned long>(d.arithmetic.size()));
    jpeg_read_header(&c, TRUE);
    c.dct_method = JDCT_ISLOW;
    c.do_fancy_upsampling = FALSE;
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    // Copies, because jpeg_crop_scanline writes back the left edge and width it really uses. It
    // may only be called after jpeg_start_decompress and before the first row is read.
    JDIMENSION left = kRegion.left, width = kRegion.width;
    jpeg_crop_scanline(&c, &left, &width);
    // The coder adapts as it goes and the file has no row index, so the rows above the region must
    // still be entropy-decoded; skipping saves later work such as colour conversion.
    jpeg_skip_scanlines(&c, kRegion.top);
    // output_scanline counts skipped rows too, so it starts at kRegion.top. Rows are stored kW * 3
    // bytes apart, though each fills only the cropped width.
    while (c.output_scanline < JDIMENSION(kRegion.top + kRegion.height)) {
      JSAMPROW r = image.data() + static_cast<size_t>(c.output_scanline) * kW * 3;
      jpeg_read_scanlines(&c, &r, 1);
    }
    // The rows below the region were never read, and jpeg_finish_decompress would treat that as an
    // error. Aborting drops them.
    jpeg_abort_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_QdaToJpeg(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(d.qda.data(), static_cast<int>(d.qda.size()));
    s.seek(8);
    std::jmp_buf jump;
    imagecodec::QDADecodeControl control;
    imagecodec::QDAInitDecodeControl(&control, &jump);
    imagecodec::MemWriter jpeg;
    jpeg.initialCapacity = 1 << 20;
    if (imagecodec::QDATranscodeToJpeg(imagecodec::GetMemoryManager(0), &s, &jpeg, &control) !=
        imagecodec::kQdaDone)
      state.SkipWithError("QDA rewrite failed");
    benchmark::DoNotOptimize(jpeg.block);
  }
}

// The arithmetic file's coefficients written again with Huffman coding.
void BM_LibjpegArithmeticToHuffman(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    // Each of the two libjpeg objects gets its own error manager.
    jpeg_error_mgr err1, err2;
    in.err = jpeg_std_error(&err1);
    out.err = jpeg_std_error(&err2);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, d.arithmetic.data(), static_cast<unsigned long>(d.arithmetic.size()));
    jpeg_read_header(&in, TRUE);
    // The coefficient arrays belong to in, which therefore has to stay alive until out is
    // finished.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &mem, &size);
    // Takes over size, sampling and quantisation tables, and resets the other settings to
    // defaults, so the two coding options are set after it.
    jpeg_copy_critical_parameters(&in, &out);
    out.arith_code = FALSE;
    out.optimize_coding = FALSE;
    jpeg_write_coefficients(&out, coefficients);
    // jpeg_write_coefficients only starts the file; the coefficients are read and coded here. This
    // is why in is finished and destroyed last.
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    benchmark::DoNotOptimize(mem);
    free(mem);
  }
}

// ---- QLA ----

constexpr int kQlaSize = 512;

// A 512 x 512 picture: its RGB, a baseline JPEG of it (quality 90) and the
// QLA file of its Y, Cb and Cr planes (4 levels, no tiles) with the finest
// quantiser step that makes it no larger than the JPEG.
struct QlaFixture {
  Bytes rgb, jpeg, qla;
};

// Built once, on first use, from a fixed seed. The QLA and the JPEG benchmarks then work on files
// of the same picture and of similar size.
QlaFixture& Qla() {
  static QlaFixture f = [] {
    QlaFixture d;
    std::mt19937 rng(7);
    imagewriters::QlaImage img;
    img.width = img.height = kQlaSize;
    img.components = 3;
    img.levels = 4;
    img.planes.assign(3, {});
    for (int y = 0; y < kQlaSize; ++y)
      for (int x = 0; x < kQlaSize; ++x) {
        // Smooth waves with noise of -4 to 4. Red stays within 34 to 222 and the other channels
        // within narrower limits, so clamp in practice only drops the fraction.
        const double r = 128 + 90 * std::sin(x * 0.031) * std::cos(y * 0.023) + static_cast<int>(rng() % 9) - 4;
        const double g = 128 + 80 * std::sin((x + y) * 0.017) + static_cast<int>(rng() % 9) - 4;
        const double b = 128 + 70 * std::cos(x * 0.011 - y * 0.029) + static_cast<int>(rng() % 9) - 4;
        auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
        d.rgb.push_back(clamp(r));
        d.rgb.push_back(clamp(g));
        d.rgb.push_back(clamp(b));
        // The planes come from the values before rounding. All three have full size here, unlike
        // the subsampled chroma of Data().
        const double yy = 0.299 * r + 0.587 * g + 0.114 * b;
        img.planes[0].push_back(static_cast<int16_t>(yy - 128));
        img.planes[1].push_back(static_cast<int16_t>(0.564 * (b - yy)));
        img.planes[2].push_back(static_cast<int16_t>(0.713 * (r - yy)));
      }
    oracle::CompressOptions o;
    o.quality = 90;
    o.simd = false;
    d.jpeg = oracle::Compress(d.rgb, kQlaSize, kQlaSize, 3, o);
    // The finest quantiser step whose file is no larger than the JPEG: the
    // two pictures then carry about as much.
    int lo = 1, hi = 255;
    // Binary search, which relies on files not growing as the step grows. The first try is 128: if
    // it fits, the search goes on in 1 to 128, otherwise in 129 to 255. If no smaller step fits,
    // it ends at 255 without testing that value.
    while (lo < hi) {
      img.q = (lo + hi) / 2;
      if (imagewriters::WriteQla(img).size() <= d.jpeg.size())
        hi = img.q;
      else
        lo = img.q + 1;
    }
    // img.q still holds the last step tried, which need not be the one chosen, so the file is
    // written once more with lo.
    img.q = lo;
    d.qla = imagewriters::WriteQla(img);
    return d;
  }();
  return f;
}

void BM_QlaDecode(benchmark::State& state) {
  // Fetched before the loop, so neither building the picture nor searching for the step is timed.
  const Bytes& file = Qla().qla;
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(file.data(), static_cast<int>(file.size()));
    if (!imagecodec::IsQLAImage(&s)) return state.SkipWithError("not a QLA file");
    imagecodec::ZavqlaImage* image = imagecodec::CreateQLAImage(imagecodec::GetMemoryManager(0), &s);
    int w = 0, h = 0;
    imagecodec::MemWriter out;
    out.initialCapacity = kQlaSize * kQlaSize * 3 + 1;
    // The order matters: a null image stops the chain, and the frame is decoded only after the
    // image information has been read.
    const bool ok = image && imagecodec::QLADecodeImageInformation(image, &w, &h) &&
                    imagecodec::QLADecodeFrame(image, &out);
    delete image;  // no delete function exists for QLA images
    // Checked after the image has been deleted, so the early return leaves nothing allocated.
    if (!ok) return state.SkipWithError("QLA decode failed");
    benchmark::DoNotOptimize(out.block);
  }
}

// libjpeg-turbo decoding the picture's JPEG into a whole-image buffer.
Bytes DecodeJpegWhole(const Bytes& jpeg, int* w, int* h) {
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  // Fancy upsampling keeps its default, which is on, unlike in the arithmetic decoding benchmarks.
  c.dct_method = JDCT_ISLOW;
  c.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c);
  *w = int(c.output_width);
  *h = int(c.output_height);
  // Sized after jpeg_start_decompress, which sets the output dimensions. The buffer is new on each
  // call, so its allocation is part of the measured time.
  Bytes image(static_cast<size_t>(c.output_width) * c.output_height * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = image.data() + static_cast<size_t>(c.output_scanline) * c.output_width * 3;
    jpeg_read_scanlines(&c, &r, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return image;
}

void BM_LibjpegDecodeSameSize(benchmark::State& state) {
  const Bytes& jpeg = Qla().jpeg;
  for (auto _ : state) {
    int w = 0, h = 0;
    Bytes image = DecodeJpegWhole(jpeg, &w, &h);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_QlaToJpeg(benchmark::State& state) {
  const Bytes& file = Qla().qla;
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(file.data(), static_cast<int>(file.size()));
    imagecodec::QLADecodeStream* d = imagecodec::QLACreateDecodeStream(imagecodec::GetMemoryManager(0));
    imagecodec::MemWriter out;
    out.initialCapacity = 1 << 20;
    const int r = imagecodec::QLAReadHeaders(d, &s);
    // Header results up to 1 are accepted; with a higher one the rewrite is not tried. The decode
    // stream is destroyed on either path before ok is looked at.
    const bool ok = r <= 1 && imagecodec::QLATranscodeToJpeg(d, &out) == 0;
    imagecodec::QLADestroyDecodeStream(d);
    if (!ok) return state.SkipWithError("QLA rewrite failed");
    benchmark::DoNotOptimize(out.block);
  }
}

// Decoded to pixels and encoded again as a baseline JPEG.
void BM_LibjpegDecodeEncodeSameSize(benchmark::State& state) {
  const Bytes& jpeg = Qla().jpeg;
  for (auto _ : state) {
    int w = 0, h = 0;
    Bytes image = DecodeJpegWhole(jpeg, &w, &h);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // The same quality as the fixture's JPEG, so this writes with the quantisation tables of the
    // file just decoded.
    jpeg_set_quality(&c, 90, TRUE);
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW r = image.data() + static_cast<size_t>(c.next_scanline) * w * 3;
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(mem);
    // The buffer was allocated by libjpeg through jpeg_mem_dest and is not released by
    // jpeg_destroy_compress.
    free(mem);
  }
}

// ---- QGA and QPA: palette pictures ----

// A palette picture with smooth regions and some noise.
std::vector<uint8_t> PaletteIndexes(int w, int h, int colours, uint32_t seed) {
  // The caller's seed fixes the picture, so a fixture can be rebuilt exactly and frames with
  // different seeds differ in their noise.
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Cells of 7 x 5 pixels whose index rises by 1 per cell to the right and by 3 per cell down:
      // x = 14, y = 5 gives 2 + 3 = 5. About one pixel in six is then replaced by a random index.
      // Indexes are stored in a byte, so colours must not exceed 256.
      int v = ((x / 7) + (y / 5) * 3) % colours;
      if (rng() % 6 == 0) v = static_cast<int>(rng() % colours);
      out.push_back(static_cast<uint8_t>(v));
    }
  return out;
}

// A palette PNG in memory (interlaced: the progressive form).
Bytes WritePalettePng(int w, int h, const std::vector<uint8_t>& palette, const std::vector<uint8_t>& alpha,
                      const std::vector<uint8_t>& indexes, bool interlaced) {
  Bytes out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  // libpng hands out its output in pieces, and the callback appends each one to out, reached
  // through the I/O pointer.
  png_set_write_fn(
      p, &out, [](png_structp ps, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(ps));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(p, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_PALETTE,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette arrives as flat R, G, B triples: 384 bytes make 128 colours.
  std::vector<png_color> colours(palette.size() / 3);
  for (size_t k = 0; k < colours.size(); ++k)
    colours[k] = png_color{palette[3 * k], palette[3 * k + 1], palette[3 * k + 2]};
  png_set_PLTE(p, info, colours.data(), int(colours.size()));
  // An empty alpha list means that no tRNS chunk is written and all colours are opaque, as for the
  // QGA picture.
  if (!alpha.empty()) png_set_tRNS(p, info, alpha.data(), int(alpha.size()), nullptr);
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  // One byte per pixel, so rows lie w bytes apart. The pointers lead into indexes, which must stay
  // in place until png_write_png has written everything, including the interlace passes.
  for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<png_bytep>(&indexes[size_t(y) * w]);
  png_set_rows(p, info, rows.data());
  png_write_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// libpng reading a PNG to RGB or RGBA, the whole picture at once.
void ReadPng(const Bytes& file, bool withAlpha, Bytes* image) {
  // The read position in the file, which the callback moves on by the bytes it hands to libpng.
  struct Source {
    const Bytes* file;
    size_t at;
  } src{&file, 0};
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_read_fn(p, &src, [](png_structp ps, png_bytep data, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(ps));
    std::memcpy(data, s->file->data() + s->at, n);
    s->at += n;
  });
  // The header must be read before the conversions are chosen, and all of them must be set before
  // png_read_update_info, which works out the row size that results.
  png_read_info(p, info);
  png_set_palette_to_rgb(p);
  if (withAlpha) {
    // Either way each pixel ends up with four bytes: alpha from the tRNS chunk if there is one,
    // otherwise a constant 0xFF after the colour.
    if (png_get_valid(p, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p);
    else png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
  }
  // Lets png_read_image run all the interlace passes over the same rows; a picture that is not
  // interlaced takes one pass.
  png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
  // Taken after the update, so it counts converted pixels: 480 * 3 = 1440 bytes for the QGA
  // picture, 240 * 4 = 960 for a QPA frame.
  const size_t row = png_get_rowbytes(p, info);
  // Callers keep the buffer between calls, so with pictures of one size only the first call
  // allocates.
  image->resize(row * h);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = image->data() + y * row;
  (void)w;
  png_read_image(p, rows.data());
  png_read_end(p, nullptr);
  png_destroy_read_struct(&p, &info, nullptr);
}

constexpr int kQgaW = 480, kQgaH = 320, kQgaColours = 128;

struct QgaFixture {
  Bytes qga, png;
};

// Makes both files from one palette and one set of indexes, so the QGA decoder and libpng restore
// the same picture.
QgaFixture& Qga() {
  static QgaFixture f = [] {
    QgaFixture d;
    std::mt19937 rng(3);
    imagewriters::QgaImage img;
    img.width = kQgaW;
    img.height = kQgaH;
    img.colourCount = kQgaColours;
    img.passCount = 4;
    img.palette.resize(kQgaColours * 3);
    for (auto& c : img.palette) c = static_cast<uint8_t>(rng());
    img.parent.assign(kQgaColours, 0);
    // Each entry's parent has a lower index, so the entries form a tree without loops whose root
    // is entry 0.
    for (int i = 1; i < kQgaColours; ++i) img.parent[size_t(i)] = static_cast<uint8_t>(rng() % i);
    img.indexes = PaletteIndexes(kQgaW, kQgaH, kQgaColours, 5);
    d.qga = imagewriters::WriteQga(img);
    d.png = WritePalettePng(kQgaW, kQgaH, img.palette, {}, img.indexes, true);
    return d;
  }();
  return f;
}

void BM_QgaDecode(benchmark::State& state) {
  const Bytes& file = Qga().qga;
  Bytes rgb(static_cast<size_t>(kQgaW) * kQgaH * 3);
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(file.data(), static_cast<int>(file.size()));
    if (!imagecodec::IsQGAImage(&s)) return state.SkipWithError("not a QGA file");
    imagecodec::ZavqgaImage* image = imagecodec::CreateQGAImage(imagecodec::GetMemoryManager(0), &s);
    int w = 0, h = 0;
    const bool ok = image && imagecodec::QGADecodeImageInformation(image, &w, &h) &&
                    imagecodec::QGADecodeToRGB(image, rgb.data());
    // Done before ok is tested, so a failed decode does not keep its image when the benchmark
    // returns.
    imagecodec::DeleteQGAImage(image);
    if (!ok) return state.SkipWithError("QGA decode failed");
    benchmark::DoNotOptimize(rgb.data());
  }
}

void BM_PngInterlacedPaletteDecode(benchmark::State& state) {
  const Bytes& file = Qga().png;
  Bytes image;
  for (auto _ : state) {
    ReadPng(file, false, &image);
    benchmark::DoNotOptimize(image.data());
  }
}

constexpr int kQpaSize = 240, kQpaFrames = 4, kQpaColours = 64;

struct QpaFixture {
  Bytes qpa;
  std::vector<Bytes> pngs;
};

// All frames share one palette and one alpha table, but each PNG has to carry its own copy of
// both, since every frame is written as a separate file.
QpaFixture& Qpa() {
  static QpaFixture f = [] {
    QpaFixture d;
    std::mt19937 rng(9);
    imagewriters::QpaImage img;
    img.width = img.height = kQpaSize;
    img.palette.resize(kQpaColours * 3);
    for (auto& c : img.palette) c = static_cast<uint8_t>(rng());
    img.alpha.resize(kQpaColours);
    // About one entry in four gets a random alpha, the others are opaque, so both decoders have
    // real transparency to apply.
    for (auto& a : img.alpha) a = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 255);
    for (int k = 0; k < kQpaFrames; ++k) {
      imagewriters::QpaFrame fr;
      fr.width = fr.height = kQpaSize;
      fr.indexes = PaletteIndexes(kQpaSize, kQpaSize, kQpaColours, uint32_t(20 + k));
      d.pngs.push_back(WritePalettePng(kQpaSize, kQpaSize, img.palette, img.alpha, fr.indexes, false));
      img.frames.push_back(fr);
    }
    d.qpa = imagewriters::WriteQpa(img);
    return d;
  }();
  return f;
}

void BM_QpaDecode(benchmark::State& state) {
  const Bytes& file = Qpa().qpa;
  // One frame's pixels, 240 * 240 * 4 = 230,400 bytes; each frame overwrites the one before.
  Bytes rgba(static_cast<size_t>(kQpaSize) * kQpaSize * 4);
  for (auto _ : state) {
    // The codec's diagnostic lines are kept, not written out.
    imagecodec::testhost::OutputCapture quiet;
    imagecodec::BufferImageStream s(file.data(), static_cast<int>(file.size()));
    if (!imagecodec::IsQPAImage(&s)) return state.SkipWithError("not a QPA file");
    // After the type check the stream is set to byte 8 before the image is created; the QLA and
    // QGA benchmarks make no such move.
    s.seek(8);
    imagecodec::ZavqpaImage* image = imagecodec::CreateQPAImage(imagecodec::GetMemoryManager(0), &s);
    int w = 0, h = 0;
    bool ok = image && imagecodec::QPADecodeImageInformation(image, &w, &h);
    for (int k = 0; ok && k < kQpaFrames; ++k) {
      // The first frame is ready once the image information has been read; later ones need these
      // two steps first. They return 0 on success, whereas the QPADecode functions return true.
      // The first failure ends the loop through ok.
      if (k > 0) ok = image->NextFrame() == 0 && image->DecodeFrameInformation() == 0;
      ok = ok && imagecodec::QPADecodeToRGBA(image, rgba.data());
      benchmark::DoNotOptimize(rgba.data());
    }
    imagecodec::DeleteQPAImage(image);
    if (!ok) return state.SkipWithError("QPA decode failed");
  }
}

void BM_PngPaletteFramesDecode(benchmark::State& state) {
  const QpaFixture& d = Qpa();
  Bytes image;
  for (auto _ : state) {
    // One iteration covers every frame, as in BM_QpaDecode, so the two times compare directly.
    for (const Bytes& png : d.pngs) {
      ReadPng(png, true, &image);
      benchmark::DoNotOptimize(image.data());
    }
  }
}

// The function names registered here are the keys by which the table in main finds its results.
BENCHMARK(BM_QdaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegArithmeticDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegBaselineEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdaRegionDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegArithmeticRegionDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QdaToJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegArithmeticToHuffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QlaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QlaToJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeEncodeSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QgaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngInterlacedPaletteDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QpaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPaletteFramesDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* simd = std::getenv("NDK_BENCH_SIMD");
  // Has to happen before the first libjpeg call, since the library reads the variable when it sets
  // up its SIMD support. With NDK_BENCH_SIMD=1 the environment is left alone, so a JSIMD_FORCENONE
  // that is already set stays in force.
  if (!simd || std::string(simd) != "1") setenv("JSIMD_FORCENONE", "1", 1);
  // The title follows the variable as it stands now, not NDK_BENCH_SIMD, so it is also right when
  // the caller has set JSIMD_FORCENONE.
  ndk_bench::Table table(std::getenv("JSIMD_FORCENONE") ? "imagecodec" : "imagecodec (libjpeg-turbo SIMD on)");
  // Each row names the codec's benchmark first and its reference second, and must spell them as
  // registered above. The sizes in the labels are typed by hand and have to follow the constants.
  table.row("QDA decode 1024x768", "BM_QdaDecode", "BM_LibjpegArithmeticDecode")
      .row("QDA region decode 512x384", "BM_QdaRegionDecode", "BM_LibjpegArithmeticRegionDecode")
      .row("QDA to JPEG 1024x768", "BM_QdaToJpeg", "BM_LibjpegArithmeticToHuffman")
      .row("JPEG writer 1024x768", "BM_JpegWriter", "BM_LibjpegBaselineEncode")
      .row("QLA decode 512x512", "BM_QlaDecode", "BM_LibjpegDecodeSameSize", 0, "reference: a JPEG of the picture")
      .row("QLA to JPEG 512x512", "BM_QlaToJpeg", "BM_LibjpegDecodeEncodeSameSize", 0,
           "reference: JPEG decoded and encoded")
      .row("QGA decode 480x320, 4 passes", "BM_QgaDecode", "BM_PngInterlacedPaletteDecode", 0,
           "reference: interlaced palette PNG")
      .row("QPA decode 4 frames of 240x240", "BM_QpaDecode", "BM_PngPaletteFramesDecode", 0,
           "reference: palette PNGs with transparency");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
