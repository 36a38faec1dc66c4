// Character-property look-ups over the built-in Unicode tables.
#include <cstring>

#include "unicode_tables.h"
#include "vornbase/strings.h"
#include "vornbase/unicode.h"

namespace VornBase {
namespace {

using namespace UnicodeData;

// Answers questions about single code points (category, case, combining class, direction, mirror
// image, script, joining) from sorted constant tables, and changes the case of whole strings.
// GetCharInfo decodes one packed 16-bit word per code point, and thin wrappers ask it for the one
// result they need. The range look-ups are binary searches, so they depend on the order of the
// table rows. ChangeCase walks a string and hands the harder units to SpecialCaseAt, which picks a
// target case, consults the conditional rows through ChooseSpecialCase and falls back to the
// one-to-one mappings. The look-ups keep no state between calls.
constexpr uint32_t kLastCode = 0x10FFFD;

// Case mappings whose distance does not fit the 14-bit deltas of the
// character-information words.
const uint16_t kUpperToLower[][2] = {
    {0x023A, 0x2C65}, {0x023E, 0x2C66}, {0x212A, 0x006B},
    {0x212B, 0x00E5}, {0x2C62, 0x026B}, {0x2C64, 0x027D},
};
// Not the full inverse of the list above: 0x212A and 0x212B become 0x006B and 0x00E5 there, but
// those two have no row here, so changing case down and up again does not restore the first code.
const uint16_t kLowerToUpper[][2] = {
    {0x026B, 0x2C62}, {0x027D, 0x2C64}, {0x2C65, 0x023A}, {0x2C66, 0x023E},
};

// Spacing forms of combining marks.
const uint16_t kSpacingForms[27][2] = {
    {0x0300, 0x0060}, {0x0301, 0x00B4}, {0x0302, 0x005E}, {0x0303, 0x007E}, {0x0304, 0x00AF},
    {0x0305, 0x00AF}, {0x0306, 0x02D8}, {0x0307, 0x02D9}, {0x0308, 0x00A8}, {0x0309, 0x02C0},
    {0x030A, 0x02DA}, {0x030B, 0x02DD}, {0x030C, 0x02C7}, {0x030D, 0x02C8}, {0x0310, 0x0901},
    {0x0312, 0x02BB}, {0x0313, 0x02BC}, {0x0314, 0x02BD}, {0x0315, 0x02BC}, {0x064B, 0xFE70},
    {0x064C, 0xFE72}, {0x064D, 0xFE74}, {0x064E, 0xFE76}, {0x064F, 0xFE78}, {0x0650, 0xFE7A},
    {0x0651, 0xFE7C}, {0x0652, 0xFE7E},
};

// Scripts of the handset fonts' glyph forms in the private-use area:
// {last code point (inclusive), script}, scanned in order.
const uint16_t kPrivateUseScripts[][2] = {
    {0xEEB7, 30}, {0xF09B, 14}, {0xF1EA, 15}, {0xF233, 16}, {0xF2A2, 12}, {0xF302, 13},
    {0xF318, 30}, {0xF31C, 13}, {0xF34B, 30}, {0xF39F, 9},  {0xF575, 30}, {0xF671, 9},
    {0xF693, 8},  {0xF6BF, 30}, {0xF6FF, 8},  {0xF700, 18}, {0xF70E, 30}, {0xF70F, 18},
    {0xF7EE, 30}, {0xF816, 8},  {0xF848, 30}, {0xF84B, 8},  {0xF8DE, 11}, {0xF8E6, 10},
    {0xF8E8, 32}, {0xF8EA, 30}, {0xF8EB, 32}, {0xF8FF, 30},
};

// The ranges that hold joining marks: {start, end (exclusive)}.
const uint16_t kJoiningRanges[][2] = {
    {0x0640, 0x0641}, {0x0905, 0x0A74}, {0xF34C, 0xF8E7}, {0xFB51, 0xFBEA}, {0xFE71, 0xFEFD},
};

// Joining marks as inclusive ranges of set bits. "Following": the form
// joins the following letter (initial and medial forms); "preceding": it
// joins the preceding letter (medial and final forms).
const uint16_t kJoinsFollowing[][2] = {
    {0x0640, 0x0640}, {0x0907, 0x0910}, {0x0915, 0x0924}, {0x0926, 0x0926},
    {0x0928, 0x092C}, {0x092E, 0x0939}, {0x093F, 0x093F}, {0x0958, 0x0961},
    {0x0985, 0x098A}, {0x0995, 0x0995}, {0x0998, 0x0998}, {0x099A, 0x099D},
    {0x099F, 0x09A2}, {0x09A4, 0x09A4}, {0x09A6, 0x09A6}, {0x09A8, 0x09A8},
    {0x09AB, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09BF, 0x09BF},
    {0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF},
    {0x09F0, 0x09F1}, {0x0A07, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A39},
    {0x0A3F, 0x0A3F}, {0x0A59, 0x0A5E}, {0x0A72, 0x0A73}, {0xF34C, 0xF358},
    {0xF35B, 0xF35B}, {0xF35D, 0xF35F}, {0xF361, 0xF366}, {0xF369, 0xF36B},
    {0xF36D, 0xF36E}, {0xF370, 0xF376}, {0xF378, 0xF37C}, {0xF37F, 0xF385},
    {0xF387, 0xF387}, {0xF389, 0xF389}, {0xF38B, 0xF38B}, {0xF38D, 0xF39F},
    {0xF576, 0xF577}, {0xF57A, 0xF57F}, {0xF581, 0xF583}, {0xF586, 0xF586},
    {0xF588, 0xF588}, {0xF58A, 0xF58A}, {0xF58C, 0xF5A7}, {0xF5A9, 0xF5A9},
    {0xF5AB, 0xF5AB}, {0xF5AD, 0xF5AD}, {0xF5AF, 0xF5BC}, {0xF5BF, 0xF5BF},
    {0xF5C1, 0xF5C8}, {0xF5CA, 0xF5CA}, {0xF5CC, 0xF5CC}, {0xF5CE, 0xF5CE},
    {0xF5D0, 0xF5DE}, {0xF5E1, 0xF5E3}, {0xF5E5, 0xF5E7}, {0xF5EA, 0xF5EA},
    {0xF5EC, 0xF5EC}, {0xF5EE, 0xF5EE}, {0xF5F0, 0xF5FA}, {0xF5FC, 0xF600},
    {0xF602, 0xF606}, {0xF608, 0xF60A}, {0xF60E, 0xF64C}, {0xF64E, 0xF650},
    {0xF652, 0xF654}, {0xF656, 0xF65F}, {0xF662, 0xF664}, {0xF672, 0xF675},
    {0xF679, 0xF67E}, {0xF681, 0xF68D}, {0xF690, 0xF693}, {0xF6C1, 0xF6CA},
    {0xF6CC, 0xF6CE}, {0xF6D0, 0xF6DF}, {0xF6E2, 0xF6E5}, {0xF6E7, 0xF6EB},
    {0xF6ED, 0xF6EE}, {0xF6F1, 0xF6F3}, {0xF6F6, 0xF6FD}, {0xF6FF, 0xF6FF},
    {0xF7EF, 0xF7F4}, {0xF7F7, 0xF7F8}, {0xF7FA, 0xF7FA}, {0xF7FC, 0xF7FD},
    {0xF800, 0xF800}, {0xF802, 0xF80A}, {0xF80E, 0xF813}, {0xF8E2, 0xF8E6},
    {0xFB54, 0xFB55}, {0xFB58, 0xFB59}, {0xFB5C, 0xFB5D}, {0xFB60, 0xFB61},
    {0xFB64, 0xFB65}, {0xFB68, 0xFB69}, {0xFB6C, 0xFB6D}, {0xFB70, 0xFB71},
    {0xFB74, 0xFB75}, {0xFB78, 0xFB79}, {0xFB7C, 0xFB7D}, {0xFB80, 0xFB81},
    {0xFB90, 0xFB91}, {0xFB94, 0xFB95}, {0xFB98, 0xFB99}, {0xFB9C, 0xFB9D},
    {0xFBA2, 0xFBA3}, {0xFBA8, 0xFBA9}, {0xFBAC, 0xFBAD}, {0xFBD5, 0xFBD6},
    {0xFBE6, 0xFBE9}, {0xFE71, 0xFE71}, {0xFE77, 0xFE77}, {0xFE79, 0xFE79},
    {0xFE7B, 0xFE7B}, {0xFE7D, 0xFE7D}, {0xFE7F, 0xFE7F}, {0xFE8B, 0xFE8C},
    {0xFE91, 0xFE92}, {0xFE97, 0xFE98}, {0xFE9B, 0xFE9C}, {0xFE9F, 0xFEA0},
    {0xFEA3, 0xFEA4}, {0xFEA7, 0xFEA8}, {0xFEB3, 0xFEB4}, {0xFEB7, 0xFEB8},
    {0xFEBB, 0xFEBC}, {0xFEBF, 0xFEC0}, {0xFEC3, 0xFEC4}, {0xFEC7, 0xFEC8},
    {0xFECB, 0xFECC}, {0xFECF, 0xFED0}, {0xFED3, 0xFED4}, {0xFED7, 0xFED8},
    {0xFEDB, 0xFEDC}, {0xFEDF, 0xFEE0}, {0xFEE3, 0xFEE4}, {0xFEE7, 0xFEE8},
    {0xFEEB, 0xFEEC}, {0xFEF3, 0xFEF4},
};
// Rows must stay sorted and must not overlap, here and in kJoinsFollowing, because InRanges
// searches by halving. A code may stand in both lists: 0x0640 joins on both sides, while 0x0905 is
// listed here alone.
const uint16_t kJoinsPreceding[][2] = {
    {0x0640, 0x0640}, {0x0905, 0x0939}, {0x093E, 0x093E}, {0x0940, 0x0940},
    {0x0958, 0x0961}, {0x0985, 0x0985}, {0x0987, 0x098A}, {0x0995, 0x0995},
    {0x0998, 0x0998}, {0x099A, 0x099D}, {0x099F, 0x09A2}, {0x09A4, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09BE, 0x09BE},
    {0x09C0, 0x09C0}, {0x09CB, 0x09CC}, {0x09DC, 0x09DD}, {0x09DF, 0x09E0},
    {0x09F0, 0x09F1}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A39},
    {0x0A3E, 0x0A3E}, {0x0A40, 0x0A40}, {0x0A59, 0x0A5E}, {0x0A72, 0x0A73},
    {0xF34C, 0xF358}, {0xF35B, 0xF35B}, {0xF35D, 0xF35F}, {0xF361, 0xF368},
    {0xF36A, 0xF37F}, {0xF381, 0xF39F}, {0xF576, 0xF57A}, {0xF57C, 0xF57F},
    {0xF581, 0xF59B}, {0xF59E, 0xF5BF}, {0xF5C1, 0xF5E1}, {0xF5E3, 0xF5E3},
    {0xF5E5, 0xF600}, {0xF602, 0xF606}, {0xF608, 0xF657}, {0xF659, 0xF65F},
    {0xF663, 0xF664}, {0xF672, 0xF675}, {0xF679, 0xF67E}, {0xF681, 0xF693},
    {0xF6C0, 0xF6EE}, {0xF6F0, 0xF6F4}, {0xF6F6, 0xF6FD}, {0xF6FF, 0xF6FF},
    {0xF7EF, 0xF7F5}, {0xF7F7, 0xF7F8}, {0xF7FA, 0xF7FD}, {0xF800, 0xF80A},
    {0xF80E, 0xF813}, {0xF8E2, 0xF8E6}, {0xFB51, 0xFB51}, {0xFB53, 0xFB53},
    {0xFB55, 0xFB55}, {0xFB57, 0xFB57}, {0xFB59, 0xFB59}, {0xFB5B, 0xFB5B},
    {0xFB5D, 0xFB5D}, {0xFB5F, 0xFB5F}, {0xFB61, 0xFB61}, {0xFB63, 0xFB63},
    {0xFB65, 0xFB65}, {0xFB67, 0xFB67}, {0xFB69, 0xFB69}, {0xFB6B, 0xFB6B},
    {0xFB6D, 0xFB6D}, {0xFB6F, 0xFB6F}, {0xFB71, 0xFB71}, {0xFB73, 0xFB73},
    {0xFB75, 0xFB75}, {0xFB77, 0xFB77}, {0xFB79, 0xFB79}, {0xFB7B, 0xFB7B},
    {0xFB7D, 0xFB7D}, {0xFB7F, 0xFB7F}, {0xFB81, 0xFB81}, {0xFB83, 0xFB83},
    {0xFB85, 0xFB85}, {0xFB87, 0xFB87}, {0xFB89, 0xFB89}, {0xFB8B, 0xFB8B},
    {0xFB8D, 0xFB8D}, {0xFB8F, 0xFB8F}, {0xFB91, 0xFB91}, {0xFB93, 0xFB93},
    {0xFB95, 0xFB95}, {0xFB97, 0xFB97}, {0xFB99, 0xFB99}, {0xFB9B, 0xFB9B},
    {0xFB9D, 0xFB9D}, {0xFB9F, 0xFB9F}, {0xFBA1, 0xFBA1}, {0xFBA3, 0xFBA3},
    {0xFBA5, 0xFBA5}, {0xFBA7, 0xFBA7}, {0xFBA9, 0xFBA9}, {0xFBAB, 0xFBAB},
    {0xFBAD, 0xFBAD}, {0xFBAF, 0xFBAF}, {0xFBB1, 0xFBB1}, {0xFBD4, 0xFBD4},
    {0xFBD6, 0xFBD6}, {0xFBD8, 0xFBD8}, {0xFBDA, 0xFBDA}, {0xFBDC, 0xFBDC},
    {0xFBDF, 0xFBDF}, {0xFBE1, 0xFBE1}, {0xFBE3, 0xFBE3}, {0xFBE5, 0xFBE5},
    {0xFBE7, 0xFBE7}, {0xFBE9, 0xFBE9}, {0xFE71, 0xFE71}, {0xFE77, 0xFE77},
    {0xFE79, 0xFE79}, {0xFE7B, 0xFE7B}, {0xFE7D, 0xFE7D}, {0xFE7F, 0xFE7F},
    {0xFE82, 0xFE82}, {0xFE84, 0xFE84}, {0xFE86, 0xFE86}, {0xFE88, 0xFE88},
    {0xFE8A, 0xFE8A}, {0xFE8C, 0xFE8C}, {0xFE8E, 0xFE8E}, {0xFE90, 0xFE90},
    {0xFE92, 0xFE92}, {0xFE94, 0xFE94}, {0xFE96, 0xFE96}, {0xFE98, 0xFE98},
    {0xFE9A, 0xFE9A}, {0xFE9C, 0xFE9C}, {0xFE9E, 0xFE9E}, {0xFEA0, 0xFEA0},
    {0xFEA2, 0xFEA2}, {0xFEA4, 0xFEA4}, {0xFEA6, 0xFEA6}, {0xFEA8, 0xFEA8},
    {0xFEAA, 0xFEAA}, {0xFEAC, 0xFEAC}, {0xFEAE, 0xFEAE}, {0xFEB0, 0xFEB0},
    {0xFEB2, 0xFEB2}, {0xFEB4, 0xFEB4}, {0xFEB6, 0xFEB6}, {0xFEB8, 0xFEB8},
    {0xFEBA, 0xFEBA}, {0xFEBC, 0xFEBC}, {0xFEBE, 0xFEBE}, {0xFEC0, 0xFEC0},
    {0xFEC2, 0xFEC2}, {0xFEC4, 0xFEC4}, {0xFEC6, 0xFEC6}, {0xFEC8, 0xFEC8},
    {0xFECA, 0xFECA}, {0xFECC, 0xFECC}, {0xFECE, 0xFECE}, {0xFED0, 0xFED0},
    {0xFED2, 0xFED2}, {0xFED4, 0xFED4}, {0xFED6, 0xFED6}, {0xFED8, 0xFED8},
    {0xFEDA, 0xFEDA}, {0xFEDC, 0xFEDC}, {0xFEDE, 0xFEDE}, {0xFEE0, 0xFEE0},
    {0xFEE2, 0xFEE2}, {0xFEE4, 0xFEE4}, {0xFEE6, 0xFEE6}, {0xFEE8, 0xFEE8},
    {0xFEEA, 0xFEEA}, {0xFEEC, 0xFEEC}, {0xFEEE, 0xFEEE}, {0xFEF0, 0xFEF0},
    {0xFEF2, 0xFEF2}, {0xFEF4, 0xFEF4}, {0xFEF6, 0xFEF6}, {0xFEF8, 0xFEF8},
    {0xFEFA, 0xFEFA}, {0xFEFC, 0xFEFC},
};

// Reads the low `bits` bits as a two's complement number and ignores the rest, so callers can pass
// a whole information word. With 6 bits, 0x3F gives (0x3F ^ 0x20) - 0x20 = 31 - 32 = -1, and 5
// gives 37 - 32 = 5.
int32_t SignExtend(uint32_t value, int bits) {
  uint32_t sign = 1u << (bits - 1);
  value &= (1u << bits) - 1;
  return int32_t(value ^ sign) - int32_t(sign);
}

// A code without a row comes back unchanged, which lets GetCharInfo use a zero delta both for
// "look in the exception list" and for "has no counterpart".
int32_t FindException(const uint16_t (*list)[2], int count, int32_t code) {
  for (int i = 0; i < count; ++i) {
    if (list[i][0] == code) return list[i][1];
  }
  return code;
}

// Finds the first entry whose end lies above the code. Because hi starts at the last index and not
// at the count, the result is a valid entry even for a code past the last end, which then gets the
// last entry's word.
uint16_t InfoWord(uint32_t code) {
  int lo = 0, hi = CountOf(kCharInfo) - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    // The end is exclusive, so a code equal to it belongs to a later entry; with < it would get
    // the word of the range before.
    if (kCharInfo[mid].end <= code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return kCharInfo[lo].info;
}

// Finds the first range whose inclusive end is not below the code, then checks that the range also
// starts early enough. For 0x0927 in kJoinsFollowing that is {0x0928, 0x092C}, which starts too
// late, so the answer is false.
template <int N>
bool InRanges(const uint16_t (&ranges)[N][2], int32_t code) {
  int lo = 0, hi = N;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (ranges[mid][1] < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // lo equals N when the code is past the last range, so the bound has to be tested before the row
  // is read.
  return lo < N && ranges[lo][0] <= code;
}

}  // namespace

// Each output pointer may be null. The defaults are category Cn, class 0 and the code itself as
// its own case mappings; they stand for codes above kLastCode and for negative ones, which turn
// into huge values in the unsigned comparison. The top two bits of the word choose how the other
// 14 are read.
void GetCharInfo(int32_t code, uint32_t* category, int32_t* lower, int32_t* upper,
                 int32_t* title, int32_t* combiningClass) {
  uint32_t cat = kCategoryCn;
  int32_t lo = code, up = code, ti = code, ccc = 0;
  if (uint32_t(code) <= kLastCode) {
    uint32_t w = InfoWord(uint32_t(code));
    switch (w >> 14) {
      case 0: {
        uint32_t index = (w >> 9) & 31;
        // Indexes below 30 are the number of the category bit. 30 and 31 mark runs in which upper
        // and lower case alternate, and give the parity of the capitals: under index 30, 0x0100 is
        // a capital with lower case 0x0101, and 0x0101 is a small letter with upper case 0x0100.
        if (index < 30) {
          cat = 1u << index;
          ccc = int32_t(w & 0xFF);
          // Roman numerals have case pairs although their category is Nl, and this word format has
          // no room for a delta, so the distance of 16 is applied here: 0x2160 and 0x2170 map to
          // each other.
          if (cat == kCategoryNl) {
            if (code >= 0x2160 && code <= 0x216F) lo = code + 16;
            if (code >= 0x2170 && code <= 0x217F) up = ti = code - 16;
          }
        } else if ((uint32_t(code) & 1) == (index & 1)) {
          cat = kCategoryLu;
          lo = code + 1;
        } else {
          cat = kCategoryLl;
          up = ti = code - 1;
        }
        break;
      }
      case 1: {
        cat = kCategoryLl;
        // Fourteen signed bits reach from -8192 to 8191. From 0x2C65 to 0x023A the distance is
        // -10795, so such letters carry a delta of 0 and are found in the exception list.
        int32_t d = SignExtend(w, 14);
        up = ti = d ? code + d : FindException(kLowerToUpper, CountOf(kLowerToUpper), code);
        break;
      }
      case 2: {
        cat = kCategoryLu;
        int32_t d = SignExtend(w, 14);
        lo = d ? code + d : FindException(kUpperToLower, CountOf(kUpperToLower), code);
        break;
      }
      default: {
        // Letters whose title case needs its own mapping carry two deltas of -32 to 31, and bits
        // 12 and 13 tell what they mean. The word 0xDFFE on code 0x01C6 has d1 = -2 and d2 = -1:
        // upper case 0x01C4, title case 0x01C5.
        int32_t d1 = SignExtend(w, 6), d2 = SignExtend(w >> 6, 6);
        switch (w >> 12) {
          case 13:
            cat = kCategoryLl;
            up = code + d1;
            ti = code + d2;
            break;
          case 14:
            cat = kCategoryLu;
            lo = code + d1;
            ti = code + d2;
            break;
          // For a title-case letter d2 leads to the lower case, not to the title case, which stays
          // the code itself.
          default:
            cat = kCategoryLt;
            up = code + d1;
            lo = code + d2;
            break;
        }
        break;
      }
    }
  }
  if (category) *category = cat;
  if (lower) *lower = lo;
  if (upper) *upper = up;
  if (title) *title = ti;
  if (combiningClass) *combiningClass = ccc;
}

// The result is a flag, so callers can test it against several categories at once with a mask, as
// IsPrintableChar does.
uint32_t GetCharCategory(int32_t code) {
  uint32_t category;
  GetCharInfo(code, &category, nullptr, nullptr, nullptr, nullptr);
  return category;
}

// One code in, one code out: mappings that grow to several units, or depend on neighbours or
// language, come from SpecialCaseAt instead. ASCII is answered without a table search.
int32_t ToUpper(int32_t code) {
  if (uint32_t(code) < 0x80) return (code >= 'a' && code <= 'z') ? code - 32 : code;
  int32_t upper;
  GetCharInfo(code, nullptr, nullptr, &upper, nullptr, nullptr);
  return upper;
}

int32_t ToLower(int32_t code) {
  if (uint32_t(code) < 0x80) return (code >= 'A' && code <= 'Z') ? code + 32 : code;
  int32_t lower;
  GetCharInfo(code, nullptr, &lower, nullptr, nullptr, nullptr);
  return lower;
}

// Differs from ToUpper for capitals and title-case letters, which keep a title form of their own:
// a plain capital returns itself, and so does a category Lt letter, which ToUpper would change.
int32_t ToTitle(int32_t code) {
  int32_t title;
  GetCharInfo(code, nullptr, nullptr, nullptr, &title, nullptr);
  return title;
}

// Combining marks start at U+0300, so lower codes skip the search.
int32_t GetCombiningClass(int32_t code) {
  if (uint32_t(code) < 0x300) return 0;
  int32_t ccc;
  GetCharInfo(code, nullptr, nullptr, nullptr, nullptr, &ccc);
  return ccc;
}

int32_t GetCombiningClassOf(int32_t code) { return GetCombiningClass(code); }

// Returns 1 for lower, 2 for title, 3 for upper and 0 for no case. SpecialCaseAt compares this
// number directly with its target, so the two numberings must stay the same. Common ranges are
// settled by comparisons before the table is asked.
int32_t GetCaseKind(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c < 0xFF) {
    // U+00D7 and U+00F7 are the multiplication and division signs, which sit in the middle of the
    // Latin-1 letters but have no case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return 3;
    if ((c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFE && c != 0xF7)) return 1;
    return 0;
  }
  // The second range takes in the surrogates 0xD800 to 0xDFFF, so the halves of a pair have no
  // case and SpecialCaseAt passes them through untouched.
  if ((c >= 0x2000 && c <= 0x20FF) || (c >= 0x3000 && c <= 0xF9FF)) return 0;
  if ((c >= 0x391 && c <= 0x3AB) || (c >= 0x400 && c <= 0x42F)) return 3;
  if (c == 0xFF || (c >= 0x3AC && c <= 0x3CE) || (c >= 0x430 && c <= 0x45F)) return 1;
  switch (GetCharCategory(code)) {
    case kCategoryLu: return 3;
    case kCategoryLl: return 1;
    case kCategoryLt: return 2;
    default: return 0;
  }
}

// The final-sigma test in ChooseSpecialCase reads the result: units giving 1 are skipped, a unit
// giving 3 continues the Greek word, and 0 or 2 ends the scan.
int32_t IsCaseIgnorable(int32_t code) {
  uint32_t c = uint32_t(code);
  // These apostrophes and dots must be tested first, since the range check on the next line would
  // answer 0 for each of them.
  if (c == 0x27 || c == 0xB7 || c == 0x2019 || c == 0x2027) return 1;
  if (c < 0x374 || (c >= 0x400 && c <= 0x1EFF) || c > 0x1FFF) return 0;
  if (c < 0x400) {
    if (c == 0x374 || c == 0x375 || c == 0x37E || c == 0x387) return 2;
    if (c == 0x37A || c == 0x386 || c >= 0x388) return 3;
    if (c == 0x384 || c == 0x385) return 1;
    return 0;
  }
  // Within the Greek Extended block the letters give 3; what lies between these ranges, such as
  // the standalone accents from 0x1FBD to 0x1FC1, falls through to 1.
  if ((c >= 0x1F00 && c <= 0x1FBC) || (c >= 0x1FC2 && c <= 0x1FCC) ||
      (c >= 0x1FD0 && c <= 0x1FDC) || (c >= 0x1FE0 && c <= 0x1FEC) ||
      (c >= 0x1FF0 && c <= 0x1FFC)) {
    return 3;
  }
  return 1;
}

// The no-break spaces U+00A0 and U+202F count as white space here, while the vertical tab U+000B
// and the zero-width space U+200B do not.
bool IsWhiteSpace(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c <= 0x20) return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
  return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

int32_t IsPrintableChar(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c <= 0x1F || (c >= 0x80 && c <= 0x9F) || c == 0xAD) return 0;
  if (c <= 0x6DC) return 1;
  uint32_t cat = GetCharCategory(code);
  // Unassigned and private-use codes are not in the mask, so they count as printable.
  return (cat & (kCategoryZl | kCategoryZp | kCategoryCc | kCategoryCf | kCategoryCs)) ? 0 : 1;
}

// The ranges leave gaps, so finding the first end above the code is not enough: the start must be
// checked too, and a code in a gap is ON. The table's bounds are 16-bit, and codes above 0xFFE6,
// supplementary ones included, are answered before the search.
uint32_t GetBidiClass(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c > 0xFFE6) return kBidiON;
  int lo = 0, hi = CountOf(kBidi);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kBidi[mid].end <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < CountOf(kBidi) && kBidi[lo].start <= c) return kBidi[lo].flag;
  return kBidiON;
}

uint32_t GetBidiClassOf(int32_t code) { return GetBidiClass(code); }

int32_t GetMirrorChar(int32_t code) {
  uint32_t c = uint32_t(code);
  // Every mirrored character lies in U+0028..U+FF63.
  if (c < kMirror[0].code || c > kMirror[kMirrorPairCount - 1].code) return code;
  // The search stops at kMirrorPairCount because the rows behind it belong to
  // GetMirrorCharWithQuotes and are not part of this sorted run.
  int lo = 0, hi = kMirrorPairCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kMirror[mid].code < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return (lo < kMirrorPairCount && kMirror[lo].code == c) ? kMirror[lo].mirror : code;
}

// Tries the extra rows behind the main pairs first, stepping over the one row between the two
// groups. Each extra row works in both directions. The loop ends at the first row whose code is
// above the one asked for, so these rows must be in ascending order of code.
int32_t GetMirrorCharWithQuotes(int32_t code) {
  uint32_t c = uint32_t(code);
  for (int i = kMirrorPairCount + 1; i < CountOf(kMirror) && c >= kMirror[i].code; ++i) {
    if (c == kMirror[i].code) return kMirror[i].mirror;
    if (c == kMirror[i].mirror) return kMirror[i].code;
  }
  return GetMirrorChar(code);
}

// The range test spares other codes the scan. Marks inside the ranges but without a row, such as
// 0x030E and 0x0311, are returned unchanged.
int32_t GetSpacingForm(int32_t code) {
  if ((code >= 0x300 && code <= 0x315) || (code >= 0x64B && code <= 0x652)) {
    for (const auto& pair : kSpacingForms) {
      if (pair[0] == code) return pair[1];
    }
  }
  return code;
}

// Searches the second column of kSpacingForms, and the first matching row wins where two marks
// share a spacing form: 0x00AF belongs to 0x0304 and 0x0305 and gives 0x0304. The order of those
// rows therefore matters.
int32_t GetCombiningForm(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c <= 0x5D || (c >= 0x2BD && c <= 0xFE6F)) return code;
  for (const auto& pair : kSpacingForms) {
    if (pair[1] == c) return pair[0];
  }
  return code;
}

int32_t GetScript(int32_t code) {
  uint32_t c = uint32_t(code);
  if (c >= 0xE000 && c <= 0xF8FF) {
    // The first row whose last code is not below c decides: 0xF34B gives 30, while 0xF34C passes
    // that row and gives 9 from the row ending at 0xF39F.
    for (const auto& entry : kPrivateUseScripts) {
      if (c <= entry[0]) return entry[1];
    }
    return kScriptUnknown;
  }
  // Once codes at or past the last end are turned away, negative ones included, the search must
  // land on a valid row and needs no check afterwards.
  if (c >= kScript[CountOf(kScript) - 1].end) return kScriptUnknown;
  int lo = 0, hi = CountOf(kScript) - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kScript[mid].end <= c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return int32_t(kScript[lo].script);
}

// Scripts 0 to 30 get a bit each and the others share the top bit, which also avoids shifting by
// 32 or more. Script 9 gives 0x200; script 32, which the private-use table contains, gives
// 0x80000000.
uint32_t GetScriptFlag(int32_t code) {
  int32_t script = GetScript(code);
  return (script >= 0 && script <= 30) ? (1u << script) : 0x80000000u;
}

// Accepts three scripts by name, whereas GetShapingClassFlags filters with its own mask of four
// script bits, so a change to one does not carry over to the other.
bool IsComplexScriptChar(int32_t code) {
  int32_t script = GetScript(code);
  return script == kScriptArabic || script == kScriptDevanagari || script == kScriptGurmukhi;
}

// A scriptFlag of 0 means "work it out from the code". The result is 0 outside the masked scripts,
// otherwise 1, plus 2 if the form joins the following letter and 4 if it joins the preceding one.
// 0xF34C has script 9, flag 0x200, passes the mask 0x720 and stands in both lists, so it gives 7.
uint32_t GetShapingClassFlags(int32_t code, uint32_t scriptFlag) {
  if (scriptFlag == 0) scriptFlag = GetScriptFlag(code);
  if ((scriptFlag & 0x720) == 0) return 0;
  uint32_t flags = 1;
  // A cheap filter before the two searches. A code added to either joining list must also fall
  // inside one of these ranges, or its marks are not seen. The ranges do not overlap, so the first
  // hit ends the loop.
  for (const auto& range : kJoiningRanges) {
    if (code >= range[0] && code < range[1]) {
      if (InRanges(kJoinsFollowing, code)) flags |= 2;
      if (InRanges(kJoinsPreceding, code)) flags |= 4;
      break;
    }
  }
  return flags;
}

// ---------------------------------------------------------------------------
// Special casing

namespace {

// The condition column of kSpecialCasing holds these numbers, so they must not be renumbered
// without the table.
enum Condition {
  kNone = 0, kFinalSigma = 1, kAfterSoftDotted = 2, kMoreAbove = 3, kLithuanian = 4,
  kTurkish = 5, kAzeri = 6, kAfterITurkish = 7, kAfterIAzeri = 8,
  kNotBeforeDotTurkish = 9, kNotBeforeDotAzeri = 10,
};

// Language 0 counts as known. An unknown language is handled differently from 0: the Latin-1
// letters I, J, i and their like skip the table, and ChooseSpecialCase stops at the first
// unconditional row.
bool IsKnownLanguage(int32_t language) {
  return language == 0 || language == kLanguageTurkish || language == kLanguageLithuanian ||
         language == kLanguageAzeri;
}

// A result of 0 means the condition holds in whatever language, as the final sigma does.
int32_t ConditionLanguage(int32_t condition) {
  switch (condition) {
    case kAfterSoftDotted: case kMoreAbove: case kLithuanian: return kLanguageLithuanian;
    case kTurkish: case kAfterITurkish: case kNotBeforeDotTurkish: return kLanguageTurkish;
    case kAzeri: case kAfterIAzeri: case kNotBeforeDotAzeri: return kLanguageAzeri;
    default: return 0;
  }
}

// Whether the unit goes through the special-casing table (else Latin-1
// letters switch case by 32).
bool UsesSpecialTable(char16_t unit, bool unknownLanguage) {
  // These units do not simply move by 32: U+00DF has no single capital 32 below it, and the
  // partners of the units above 0xFE lie at varying distances.
  if (unit > 0xFE || unit == 0xDF) return true;
  if (unknownLanguage) return false;
  // These letters have mappings that depend on the language, so they need the table although a
  // shift by 32 would do elsewhere.
  return unit == 0x49 || unit == 0x4A || unit == 0x69 || unit == 0xCC || unit == 0xCD;
}

// The row to use for units[index], or null.
const SpecialCaseEntry* ChooseSpecialCase(const char16_t* units, int32_t length, int32_t index,
                                          int32_t language, bool unknownLanguage) {
  char16_t unit = units[index];
  int lo = 0, hi = CountOf(kSpecialCasing);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (kSpecialCasing[mid].code < unit) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Holds the unconditional row as the fallback when a condition fails. The cases below return it
  // at once, so it must come before the conditional rows of the same unit; otherwise the caller
  // gets null and uses the one-to-one mapping.
  const SpecialCaseEntry* candidate = nullptr;
  for (int i = lo; i < CountOf(kSpecialCasing) && kSpecialCasing[i].code == unit; ++i) {
    const SpecialCaseEntry* e = &kSpecialCasing[i];
    int32_t condition = e->condition;
    if (condition == kNone) {
      if (unknownLanguage) return e;
      candidate = e;
      continue;
    }
    // Rows for other languages are passed over. The first row that fits the language decides the
    // result, whether its condition holds or not, and later rows are not examined.
    int32_t wanted = ConditionLanguage(condition);
    if (wanted != 0 && wanted != language) continue;
    // A missing neighbour is read as 0, which matches none of the values compared below.
    char16_t previous = index > 0 ? units[index - 1] : 0;
    bool hasNext = index + 1 < length;
    char16_t next = hasNext ? units[index + 1] : 0;
    switch (condition) {
      case kFinalSigma: {
        // After a sigma, 0x2019 is skipped and a following 0x03B1 gives 3, so the sigma is not
        // final and the fallback is used. A space gives 0 and the end of the text stops the loop;
        // both select the final form.
        int32_t j = index + 1;
        while (j < length && IsCaseIgnorable(units[j]) == 1) ++j;
        if (j < length && IsCaseIgnorable(units[j]) == 3) return candidate;
        return e;
      }
      case kAfterSoftDotted:
        if (previous == 0x69 || previous == 0x6A || previous == 0x12F) return e;
        return candidate;
      case kMoreAbove:
        if (next == 0x300 || next == 0x301 || next == 0x303) return e;
        return candidate;
      case kLithuanian: case kTurkish: case kAzeri:
        return e;
      case kAfterITurkish: case kAfterIAzeri:
        if (previous == 0x49) return e;
        return candidate;
      case kNotBeforeDotTurkish: case kNotBeforeDotAzeri:
        // The end of the text is "not before a dot above" too: a final
        // capital I of a Turkish word becomes a dotless i.
        if (!hasNext || next != 0x307) return e;
        return candidate;
      default:
        break;
    }
  }
  return candidate;
}

// Stops at the first 0 or after three units, so out needs room for three. A mapping that starts
// with 0 returns 0, which means the unit is dropped.
int32_t CopyMapping(const uint16_t* mapping, char16_t* out) {
  int32_t n = 0;
  while (n < 3 && mapping[n] != 0) {
    out[n] = mapping[n];
    ++n;
  }
  return n;
}

// Words are separated by U+0020 alone: a letter after a tab, a hyphen or a no-break space does not
// start a word.
bool IsWordStart(const char16_t* units, int32_t index) {
  return index == 0 || units[index - 1] == 0x20;
}

}  // namespace

// Writes the mapping of units[index] to out, which needs room for three units, and leaves the text
// itself alone. The length, 0 to 3, is returned and also stored in count unless that is null. The
// index must lie inside the text, as it is not checked.
int32_t SpecialCaseAt(const char16_t* units, int32_t length, int32_t mode, int32_t language,
                      int32_t index, char16_t* out, int32_t* count) {
  char16_t unit = units[index];
  int32_t n = 1;
  out[0] = unit;
  int32_t target = 0;  // 1 lower, 2 title, 3 upper
  if (mode == kCaseLower || mode == kCaseUpper) {
    // The mode serves as the target number itself, so kCaseLower has to equal 1 and kCaseUpper 3.
    target = mode;
  } else if (mode == kCaseTitle) {
    // kCaseTitle also lowers the rest of each word, while kCaseTitleFirst leaves target at 0 there
    // and so keeps those units as they are.
    target = IsWordStart(units, index) ? 2 : 1;
  } else if (mode == kCaseTitleFirst && IsWordStart(units, index)) {
    target = 2;
  }
  int32_t kind = target ? GetCaseKind(unit) : 0;
  // U+0307 is uncased, yet its special-casing rows drop it after a Turkish
  // or Azeri I and after a Lithuanian soft-dotted letter: let it through.
  bool uncased = kind == 0 && unit != 0x307;
  // Below 0x1C4 a capital already serves as its title form, so titling changes small letters
  // alone. From 0x1C4 on there are digraphs such as U+01C4 whose title form U+01C5 differs from
  // the capital, so those must go on to the mapping.
  bool unchanged = target == 0 || uncased || kind == target ||
                   (target == 2 && unit < 0x1C4 && kind != 1);
  if (!unchanged) {
    bool unknown = !IsKnownLanguage(language);
    if (UsesSpecialTable(unit, unknown)) {
      const SpecialCaseEntry* e = ChooseSpecialCase(units, length, index, language, unknown);
      if (e) {
        n = CopyMapping(target == 1 ? e->lower : target == 2 ? e->title : e->upper, out);
      } else {
        out[0] = char16_t(target == 1 ? ToLower(unit) : target == 2 ? ToTitle(unit)
                                                                     : ToUpper(unit));
      }
    } else if ((unit >= 'A' && unit <= 'Z') || (unit >= 0xC0 && unit <= 0xDE)) {
      out[0] = char16_t(unit + 32);
    } else {
      // The signs 0xD7 and 0xF7 have case kind 0 and were left unchanged above, so what remains
      // here is a small letter to be raised: 0xE9 becomes 0xC9.
      out[0] = char16_t(unit - 32);
    }
  }
  if (count) *count = n;
  return n;
}

int32_t SpecialCaseAt(const TString& string, int32_t mode, int32_t language, int32_t index,
                      char16_t* out, int32_t* count) {
  return SpecialCaseAt(string.Data(), string.Length(), mode, language, index, out, count);
}

// Works in place and returns 0 or the error code. A mode outside the range is ignored and also
// returns 0. If an error occurs halfway, the units before it have already been changed.
int32_t ChangeCase(TString& string, int32_t mode, int32_t language) {
  if (mode < kCaseLower || mode > kCaseTitleFirst) return 0;
  int32_t err = 0;
  char16_t* units = string.WritableData(&err);
  if (err || units == nullptr) return err;
  bool unknown = !IsKnownLanguage(language);
  int32_t i = 0;
  // The contexts of the special casing (after I, after a soft-dotted
  // letter) look at the unit before as it was, not as already changed.
  char16_t previousOriginal = 0;
  while (i < string.Length()) {
    char16_t unit = units[i];
    if (UsesSpecialTable(unit, unknown)) {
      char16_t mapped[3];
      int32_t n = 0;
      char16_t changedPrevious = i > 0 ? units[i - 1] : 0;
      if (i > 0) units[i - 1] = previousOriginal;
      SpecialCaseAt(units, string.Length(), mode, language, i, mapped, &n);
      if (i > 0) units[i - 1] = changedPrevious;
      previousOriginal = unit;
      if (n == 1) {
        units[i] = mapped[0];
        ++i;
        continue;
      }
      // Reached when the mapping is empty or longer than one unit, so the text changes length; the
      // loop condition therefore asks for Length() anew each time round.
      int32_t replaced = string.Replace(i, i + 1, mapped, n, 2);
      if (replaced != 0) return replaced;
      // Replace may have moved the text.
      units = string.WritableData(&err);
      if (err || units == nullptr) return err;
      // Steps over the units just written so that they are not mapped a second time. When n is 0,
      // the next unit has moved to i and i must stay.
      i += n;
      continue;
    }
    previousOriginal = unit;
    bool start = IsWordStart(units, i);
    // The remaining Latin-1 units are changed by a shift of 32. With kCaseTitleFirst inside a word
    // both flags are false and the unit stays as it is.
    bool toUpper = mode == kCaseUpper || ((mode == kCaseTitle || mode == kCaseTitleFirst) && start);
    bool toLower = mode == kCaseLower || (mode == kCaseTitle && !start);
    if (toUpper && ((unit >= 'a' && unit <= 'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))) {
      units[i] = char16_t(unit - 32);
    } else if (toLower &&
               ((unit >= 'A' && unit <= 'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7))) {
      units[i] = char16_t(unit + 32);
    }
    ++i;
  }
  return 0;
}

}  // namespace VornBase
