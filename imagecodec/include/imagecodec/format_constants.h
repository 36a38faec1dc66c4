// Constants of the four image formats and of baseline JPEG, shared by the
// decoders and by the fixture writers in tools/imagewriters.
//
// This is the one place both sides read for the points the format
// descriptions leave open. Each choice is listed under "Settled choices".
#pragma once

#include <cstdint>

namespace imagecodec::fmt {

// ---- container -----------------------------------------------------------
inline constexpr uint8_t kSignatureQLA[8] = {0x89, 'Q', 'L', 'A', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint8_t kSignatureQGA[8] = {0x89, 'Q', 'G', 'A', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint8_t kSignatureQDA[8] = {0x89, 'Q', 'D', 'A', 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr uint8_t kSignatureQPA[8] = {0x89, 'Q', 'P', 'A', 0x0D, 0x0A, 0x1A, 0x0A};

inline constexpr uint32_t kChunkCopyFlag = 0x80000000u;
inline constexpr uint32_t kChunkReserved = 0x40000000u;
inline constexpr int kChunkTypeShift = 24;
inline constexpr uint32_t kChunkTypeMask = 0x3F;
inline constexpr uint32_t kChunkLengthMask = 0x00FFFFFFu;

// QGA chunk types
inline constexpr int kQgaParts = 0, kQgaAux = 1, kQgaHeader = 2, kQgaSkipped = 3, kQgaPixels = 4;
inline constexpr int kQgaHeaderSize = 9;
// QPA chunk types
inline constexpr int kQpaHeader = 0, kQpaPalette = 1, kQpaAlpha = 2, kQpaFrameHeader = 3,
                     kQpaFrameData = 4;
inline constexpr int kQpaHeaderSize = 10, kQpaFrameHeaderSize = 12;
// QLA chunk types
inline constexpr int kQlaParts = 0, kQlaHeader = 2, kQlaQuantisers = 4, kQlaDataV1 = 20,
                     kQlaDataV2 = 21;
inline constexpr int kQlaHeaderSize = 14;
// QDA chunk types
inline constexpr int kQdaHeader = 0, kQdaQuant = 1, kQdaRowIndex = 2, kQdaData = 3;
inline constexpr int kQdaHeaderSize = 14, kQdaQuantSize = 65;

// ---- range coder ---------------------------------------------------------
inline constexpr uint32_t kRangeTop = 0x80000000u;
inline constexpr uint32_t kRangeBottom = 0x00800000u;
inline constexpr uint32_t kRangeNeedInput = 0x80000000u;
inline constexpr uint32_t kRangeStartFlag = 0x8000;

// ---- QPA ------------------------------------------------------------------
inline constexpr int kQpaRescaleTotal = 0x3FFF;

// ---- QDA block model ------------------------------------------------------
// Sign-context class of zigzag positions 1..63 (entry p - 1 for position p).
inline constexpr uint8_t kQdaPositionClass[63] = {
    33, 42, 42, 51, 33, 33, 51, 51, 42, 42, 51, 51, 51, 33, 51, 51,  // 1..16
    51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51,  // 17..32
    51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51,  // 33..48
    51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51, 51};     // 49..63
inline constexpr int kQdaPairs = 60;
inline constexpr int kQdaMaxAc = 1023;   // largest AC magnitude (baseline JPEG range)
inline constexpr int kQdaMaxDc = 1024;   // largest |DC| after prediction
inline constexpr int kQdaZeroRunMax = 16;

// Zigzag order: kZigzag[k] is the natural (row-major) index of zigzag position k.
inline constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Annex K.1 / K.2 quantisation tables, natural order.
inline constexpr uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3 Huffman tables: BITS (code counts per length 1..16) and HUFFVAL.
inline constexpr uint8_t kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
inline constexpr uint8_t kDcLuminanceVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline constexpr uint8_t kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
inline constexpr uint8_t kDcChrominanceVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
inline constexpr uint8_t kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
inline constexpr uint8_t kAcLuminanceVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
inline constexpr uint8_t kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
inline constexpr uint8_t kAcChrominanceVals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// ---- QLA ------------------------------------------------------------------
// Subband weights (16.16) per quantiser mode 0 and 1, subbands 0..12.
inline constexpr int32_t kQlaWeights[2][13] = {
    {1109891, 559291, 559291, 281838, 274163, 274163, 136269, 130862, 130862, 63386, 66276, 66276,
     34092},
    {1109891, 1109891, 1109891, 559291, 559291, 559291, 136269, 274163, 274163, 136269, 130862,
     130862, 63386}};
inline constexpr uint32_t kQlaQuantiserMin = 4096, kQlaQuantiserMax = 0x320000;
// Lifting constants of the 9/7 wavelet (16.16): scaling of the low and high
// samples, then the four lifting steps in the order the inverse undoes them.
inline constexpr int32_t kQlaLowScale = 80621, kQlaHighScale = -53275;
inline constexpr int32_t kQlaLift[4] = {29065, 57862, -3473, -103950};
inline constexpr int kQlaContexts = 18;
inline constexpr int kQlaMaxTileSegments = 5;
// Resolution table (version 2): at most kQlaResolutionPairs bytes, each a pair
// band (high nibble), plane (low nibble); plane kQlaEndOfBand stands for the end
// of the band.
inline constexpr int kQlaResolutionPairs = 4;
inline constexpr int kQlaEndOfBand = 15;

// ---- Settled choices --------------------------------------------------------
// (1) Range coder stream: the first coded byte is the top of the code value
//     (no discarded leading byte). A coded stream ends with the encoder's
//     flush: the code value's four bytes followed by kRangeFlushPadding zero
//     bytes, so that a decoder's last renormalisation never runs dry.
inline constexpr int kRangeFlushPadding = 2;
// (2) QGA plain pixel data (compression 0): the pixel-data chunk's header is
//     consumed and width x 3 bytes per row are taken from its payload.
// (3) QGA contexts: a neighbour that is a head cell (colour k) takes the class
//     of colour k; classes of colours not yet split are 0. In the last row,
//     while i < 8, every cell (columns 0 and 1 too) takes B from A and L, AL,
//     LL as they lie in the cell array.
// (4) QDA: the per-block-column "DC difference was non-zero" bit starts at 0.
// (5) QDA zero runs: a run of n decisions (up to and including the first 1)
//     with n = 1..15 skips n positions and places a coefficient; n = 16 skips
//     15 positions without a coefficient and another run in the same pair
//     follows. A run that would reach past position 63 is an error.
// (6) QDA magnitude context: r is the number of zero positions skipped before
//     the coefficient (all runs together).
// (7) QDA row-index restart points reset the whole model: counts 1:1, DC
//     predictors 0, position states 2, empty flags 1, DC bits 0.
// (8) QDA blocks that lie beyond the image in the last MCU column or row are
//     not present in the coded data; the JPEG transcoder writes them as blocks
//     whose DC difference and AC coefficients are all 0.
// (9) QPA alpha: entries beyond an alpha chunk's length up to the palette's
//     entry count read 255; the table is rescaled (after each increment) when
//     the total reaches kQpaRescaleTotal.
// (10) QDA with one component: the image is coded in MCUs of one block, in
//     raster order of its blocks, whatever its sampling bytes say (so that the
//     block order is that of a one-component JPEG scan).
// (11) QLA tiles: the last tile of a tile row or column takes all that is left
//     of the component (so odd sizes with subsampled components are covered).
// (12) QLA version 1: decode-more decodes the coded bytes of every data chunk
//     as they arrive; when a decision finds no more input the decoder stops
//     before it (its pass, stripe, column, row and step kept) and the next
//     chunk goes on from there, so a chunk split in pieces decodes as the
//     whole. Finishing before the last plane gives the image so far and
//     answers 1; later chunks continue. Chunks after the last plane (the
//     coder's last bytes) are taken and passed over until a finish of the
//     complete image, which finishes the stream. Version 2 tiles are decoded
//     at finish from their recorded segments, up to the tile's next pause of
//     the resolution table, and resume there on the next finish (choices 16
//     to 19); a finish decodes only the tiles that meet its region.
// (13) QLA scaling adds no rounding offset: a coefficient's value is step x m.
// (14) QLA refinement: a 1 adds w = 2^(n-2) (0 for plane 1), a 0 subtracts w
//     (1 for plane 1), so that after plane 1 every magnitude is exact.
// (15) QLA planes: component c is ceil(width x h[c] / largest h) by
//     ceil(height x v[c] / largest v) samples; the coded tile information
//     lists, per tile, per component, the component's plane count and then
//     its subbands' plane counts, and after all tiles one 8-bit q per tile.
// (16) QLA reduced resolution r (1 = full size, up to levels + 1): the image,
//     every plane and every tile component are halved r - 1 times, each time
//     (size + 1) / 2, and a tile's origin is divided by 2^(r - 1) (exact: tile
//     origins are 0 or multiples of 32). The plane at resolution r is the
//     low-pass result of the inverse transform after its levels down to the
//     (r - 1)-th finest have run: the finest r - 1 levels' bands are not used.
//     Subsampled components are read at x / 2 and y / 2 of the reduced output
//     as at full size. The output rows are written at (left + y x reduced
//     width) x 3.
// (17) QLA version 2 unit order: a tile's units form slots (band b, plane n)
//     over every band and every plane n from the largest plane count met
//     down to 1 (mode 1: slot (maxPlanes - n) x bands + b; mode 2: slot
//     b x maxPlanes + maxPlanes - n); a slot runs the unit of each component
//     whose band codes plane n.
// (18) QLA resolution table: its pairs are read in order up to the first zero
//     byte (the pair (0, 0) ends the table). A pair (b, p) pauses a tile before
//     the slot of (b, p), p taken as 1..maxPlanes (clamped); (b, kQlaEndOfBand)
//     pauses after the slot of (b, 1); a band beyond the last band never
//     pauses. Each finish call takes every tile from its position to the first
//     pair lying beyond it (pairs at or before it are passed), or to the end
//     when none is left; the pair is then used up.
// (19) QLA finish answers 1 while a tile it was asked for has paused at a
//     table pair, or (version 1) while planes are still to come; the planes
//     hold what was decoded so far. Once every tile is complete the stream is
//     finished (later data chunks answer 5). A resolution outside
//     1..levels + 1 answers 5.

}  // namespace imagecodec::fmt
