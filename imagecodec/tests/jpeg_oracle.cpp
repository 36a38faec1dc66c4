/*
 * Wraps libjpeg as a reference for tests: it compresses pixels, extracts quantised coefficients,
 * decodes to pixels and measures how far two byte arrays differ. Each libjpeg call sequence runs
 * under an ErrorManager, whose handler jumps back to the setjmp in the same function; there the
 * codec object is destroyed and the stored message is thrown as std::runtime_error.
 */
#include "jpeg_oracle.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <jpeglib.h>
}

namespace oracle {
namespace {

// pub must stay the first member, because OnError casts the jpeg_error_mgr pointer that libjpeg
// holds back to the whole struct.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, and its default handler ends the process. The
// jump is only valid while the function that called setjmp is still running.
void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
void OnMessage(j_common_ptr, int) {}

}  // namespace

Bytes Compress(const Bytes& pixels, int width, int height, int components, const CompressOptions& o) {
  jpeg_compress_struct c;
  ErrorManager err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(out);
    throw std::runtime_error(err.message);
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so that is set first. They also fill comp_info, so the
  // sampling factors and table numbers below must be set afterwards or they would be overwritten.
  jpeg_set_defaults(&c);
  c.arith_code = o.arithmetic ? TRUE : FALSE;
  c.dct_method = JDCT_ISLOW;
  jpeg_set_quality(&c, o.quality, TRUE);
  if (components == 3) {
    // Only the first component changes; the other two keep 1x1, so h0 = 2 and v0 = 1 halve the
    // chroma horizontally.
    c.comp_info[0].h_samp_factor = o.h0;
    c.comp_info[0].v_samp_factor = o.v0;
    if (o.threeTables) {
      unsigned int table[64];
      // The entries run from 3 to 42, for example 5 at k = 6, and a scale of 100 keeps them as
      // they are. The third component then uses slot 2 instead of sharing slot 1 with the second.
      for (int k = 0; k < 64; ++k) table[k] = static_cast<unsigned>(3 + (k * 7) % 40);
      jpeg_add_quant_table(&c, 2, table, 100, TRUE);
      c.comp_info[2].quant_tbl_no = 2;
    }
  }
  jpeg_start_compress(&c, TRUE);
  const int stride = width * components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(c.next_scanline) * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // out and size are final only after jpeg_finish_compress. The memory destination allocates the
  // buffer with malloc and leaves it to the caller, hence the copy and the free.
  Bytes result(out, out + size);
  free(out);
  return result;
}

Coefficients ReadCoefficients(const Bytes& jpeg) {
  jpeg_decompress_struct d;
  ErrorManager err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    throw std::runtime_error(err.message);
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // This stops after entropy decoding, with no dequantising or inverse DCT. The arrays belong to
  // the decompressor, so the blocks are copied out before it is finished.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  Coefficients r;
  r.width = static_cast<int>(d.image_width);
  r.height = static_cast<int>(d.image_height);
  r.components = d.num_components;
  for (int ci = 0; ci < d.num_components; ++ci) {
    jpeg_component_info* info = &d.comp_info[ci];
    auto& out = r.comp[ci];
    out.h = info->h_samp_factor;
    out.v = info->v_samp_factor;
    out.blocksAcross = static_cast<int>(info->width_in_blocks);
    out.blocksDown = static_cast<int>(info->height_in_blocks);
    out.quant.resize(64);
    for (int k = 0; k < 64; ++k) out.quant[k] = static_cast<uint8_t>(info->quant_table->quantval[k]);
    for (int by = 0; by < out.blocksDown; ++by) {
      JBLOCKARRAY rows = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d), arrays[ci],
                                                      static_cast<JDIMENSION>(by), 1, FALSE);
      // Coefficient k of block (bx, by) lands at (by * blocksAcross + bx) * 64 + k, in row-major
      // rather than zigzag order, just like the quantiser table.
      for (int bx = 0; bx < out.blocksAcross; ++bx)
        for (int k = 0; k < 64; ++k) out.blocks.push_back(rows[0][bx][k]);
    }
  }
  r.warnings = static_cast<int>(err.pub.num_warnings);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return r;
}

Bytes Decompress(const Bytes& jpeg, int* width, int* height, int* warnings, bool rawColour) {
  jpeg_decompress_struct d;
  ErrorManager err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    throw std::runtime_error(err.message);
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // These settings must come after jpeg_read_header, which sets the defaults, and before
  // jpeg_start_decompress, which acts on them. Without fancy upsampling, chroma samples are simply
  // repeated.
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  if (rawColour) d.out_color_space = d.jpeg_color_space;
  else if (d.num_components == 3) d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const int n = d.output_components;
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  Bytes row(static_cast<size_t>(*width) * n);
  Bytes out;
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    // The result has three bytes per pixel whatever the file holds; unless there are three
    // components, the first one is repeated.
    for (int x = 0; x < *width; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(row[static_cast<size_t>(x) * n + (n == 3 ? c : 0)]);
  }
  jpeg_finish_decompress(&d);
  if (warnings) *warnings = static_cast<int>(err.pub.num_warnings);
  jpeg_destroy_decompress(&d);
  return out;
}

// Averages over bytes, not pixels: a difference of 1 in each byte gives about 48.13 dB. b must be
// at least as long as a. Equal or empty input returns 99, as the ratio would otherwise divide by
// zero.
double Psnr(const Bytes& a, const Bytes& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

}  // namespace oracle
