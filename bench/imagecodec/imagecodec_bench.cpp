// QDA decoding vs libjpeg-turbo decoding the same coefficients coded
// arithmetically (both entropy-decode with adaptive binary coding and run the
// accurate integer IDCT, no fancy upsampling), and the baseline JPEG writer vs
// libjpeg-turbo's baseline encoder on the same planes and tables.
//
// libjpeg-turbo's SIMD is disabled (JSIMD_FORCENONE=1) unless NDK_BENCH_SIMD=1.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "imagecodec/format_constants.h"
#include "imagecodec/jpeg_writer.h"
#include "imagecodec/qda.h"
#include "imagewriters/writers.h"
#include "jpeg_oracle.h"
#include "ratio.h"

namespace {

using oracle::Bytes;
constexpr int kW = 1024, kH = 768;

struct Fixture {
  Bytes arithmetic, qda;
  std::vector<std::vector<int16_t>> planes;  // Y full size, Cb and Cr half size, centred
  std::vector<std::vector<uint8_t>> rawPlanes;
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture d;
    Bytes rgb;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        rgb.push_back(static_cast<uint8_t>((x * 255) / kW ^ (y & 31)));
        rgb.push_back(static_cast<uint8_t>((y * 255) / kH + ((x * y) & 15)));
        rgb.push_back(static_cast<uint8_t>(((x + y) * 3) & 255));
      }
    oracle::CompressOptions o;
    o.h0 = o.v0 = 2;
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
        const int Y = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
        d.planes[0].push_back(static_cast<int16_t>(Y - 128));
        if ((x & 1) == 0 && (y & 1) == 0) {
          const int cb = ((-43 * p[0] - 85 * p[1] + 128 * p[2]) >> 8);
          const int cr = ((128 * p[0] - 107 * p[1] - 21 * p[2]) >> 8);
          d.planes[1].push_back(static_cast<int16_t>(cb));
          d.planes[2].push_back(static_cast<int16_t>(cr));
        }
      }
    for (int c = 0; c < 3; ++c)
      for (int16_t v : d.planes[c]) d.rawPlanes[c].push_back(static_cast<uint8_t>(v + 128));
    return d;
  }();
  return f;
}

void BM_QdaDecode(benchmark::State& state) {
  Fixture& d = Data();
  for (auto _ : state) {
    imagecodec::BufferImageStream s(d.qda.data(), static_cast<int>(d.qda.size()));
    s.seek(8);
    std::jmp_buf jump;
    imagecodec::QDADecodeControl control;
    imagecodec::QDAInitDecodeControl(&control, &jump);
    imagecodec::MemWriter out;
    out.initialCapacity = kW * kH * 3 + 1;
    const int r = imagecodec::QDADecode(imagecodec::GetMemoryManager(0), &s, &out, nullptr, &control);
    if (r != imagecodec::kQdaDone) state.SkipWithError("QDA decode failed");
    benchmark::DoNotOptimize(out.block);
  }
}

// Writes the whole image, row by row, as the QDA decoder writes its output.
void BM_LibjpegArithmeticDecode(benchmark::State& state) {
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
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = kW;
    c.image_height = kH;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);
    jpeg_add_quant_table(&c, 0, lum, 100, TRUE);
    jpeg_add_quant_table(&c, 1, chrom, 100, TRUE);
    c.raw_data_in = TRUE;
    c.dct_method = JDCT_IFAST;
    c.optimize_coding = FALSE;
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 2;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    JSAMPROW rowsY[16], rowsCb[8], rowsCr[8];
    JSAMPARRAY data[3] = {rowsY, rowsCb, rowsCr};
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

BENCHMARK(BM_QdaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegArithmeticDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegBaselineEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* simd = std::getenv("NDK_BENCH_SIMD");
  if (!simd || std::string(simd) != "1") setenv("JSIMD_FORCENONE", "1", 1);
  ndk_bench::Table table(std::getenv("JSIMD_FORCENONE") ? "imagecodec" : "imagecodec (libjpeg-turbo SIMD on)");
  table.row("QDA decode 1024x768", "BM_QdaDecode", "BM_LibjpegArithmeticDecode")
      .row("JPEG writer 1024x768", "BM_JpegWriter", "BM_LibjpegBaselineEncode");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
