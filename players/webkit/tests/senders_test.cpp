// The page bridge's senders and replies, byte by byte: golden payloads
// written by hand, the two forms of every sender with text giving the same
// bytes, and decoding of hand-written payloads.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostTest.h"
#include "webkit/BridgeMessages.h"

namespace host_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian pieces of a golden payload.
struct Golden {
  Bytes b;
  // Every step returns the same object, so a payload reads left to right as one chain and ends in
  // .b, the finished bytes.
  Golden& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Conversion to the unsigned type of the same width keeps the two's complement bits of a
  // negative value: i16(-2) gives FE FF, i32(-1) gives FF FF FF FF.
  Golden& i16(int16_t v) { return raw(uint16_t(v), 2); }
  Golden& i32(int32_t v) { return raw(uint32_t(v), 4); }
  Golden& i64(int64_t v) { return raw(uint64_t(v), 8); }
  // Writes the low n bytes of v, lowest first, with no padding. n may be at most 8, as a shift by
  // 64 or more is undefined.
  Golden& raw(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Adds the bytes bare. Where the wire has a count in front, the caller writes it with i32.
  Golden& bytes(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
};

class Senders : public HostTest {
 protected:
  // Holds for exactly one send since the last takeSent(), so each send in a test is followed by
  // its own check. The count is an EXPECT because a fatal ASSERT needs a void function; the empty
  // test then keeps back() off an empty vector.
  Bytes last() {
    std::vector<Sent> s = takeSent();
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? Bytes() : s.back().payload;
  }
};

TEST_F(Senders, NullAndEmptyTextsAreDifferentStrings) {
  ASSERT_TRUE(page_->jvmMessage0x303(7, nullptr, "", "a"));
  // A text is a tag byte, then an i32 count, then its units. Null is the tag 0 alone, "" is 01 00
  // 00 00 00, and "a" is 01 01 00 00 00 61.
  EXPECT_EQ(last(), Golden().i32(7).u8(0).u8(1).i32(0).u8(1).i32(1).u8('a').b);
  ASSERT_TRUE(page_->jvmMessage0x300(7, u""));
  // Tag 2 marks 16-bit text. An empty one still carries its count of 0, which is what tells it
  // from null.
  EXPECT_EQ(last(), Golden().i32(7).u8(2).i32(0).b);
  ASSERT_TRUE(page_->jvmMessage0x300(7, nullptr));
  EXPECT_EQ(last(), Golden().i32(7).u8(0).b);
  // A negative count in the counted form is a null string too.
  ASSERT_TRUE(page_->jvmMessage0x300(7, u"x", -1));
  // The count decides before the pointer does: u"x" is not null, yet -1 leaves only the tag 0.
  EXPECT_EQ(last(), Golden().i32(7).u8(0).b);
}

TEST_F(Senders, GoldenPayloadsOfScalarsArraysAndRectangles) {
  // A chunk of no bytes is the count -1.
  page_->jvmMessage0xe01(7, 3, nullptr, 0);
  EXPECT_EQ(last(), Golden().i32(7).i32(3).i32(-1).b);
  // One count in front of all four arrays.
  const char16_t* texts[] = {u"a", u"bc"};
  const uint8_t a[] = {9, 8}, c[] = {1, 2};
  const int32_t b[] = {5, 6};
  page_->jvmMessage0x91f(7, 1, 2, texts, a, b, c);
  // The call passes the count 2 once, but the wire repeats it before each array. Each text inside
  // also has its own tag and length in units, so u"bc" is 02, 02 00 00 00, 62 00, 63 00.
  EXPECT_EQ(last(), Golden()
                        .i32(7)
                        .u8(1)
                        .i32(2).u8(2).i32(1).i16('a').u8(2).i32(2).i16('b').i16('c')
                        .i32(2).bytes({9, 8})
                        .i32(2).i32(5).i32(6)
                        .i32(2).bytes({1, 2})
                        .b);
  // Three bytes and the scale as a double.
  page_->jvmMessage0x913(7, 1, 0, 1, 1.5);
  // The double follows the three bytes directly, without alignment. 1.5 is 0x3FF8000000000000, so
  // it ends in F8 3F after six zero bytes.
  EXPECT_EQ(last(), Golden().i32(7).bytes({1, 0, 1}).raw(0x3FF8000000000000ull, 8).b);
  // Three texts, one null and one empty, then an i64.
  page_->jvmMessage0x920(7, 2, u"a", nullptr, u"", -2);
  // The null text takes one byte and the empty one five, so mixing them up would shift the i64
  // behind them. -2 is written as FE and seven FF.
  EXPECT_EQ(last(), Golden().i32(7).i32(2).u8(2).i32(1).i16('a').u8(0).u8(2).i32(0).i64(-2).b);
  // The rectangle as four i32, then the page position.
  page_->jvmMessage0x20c(7, {1, 2, 3, 4}, 5, 6);
  EXPECT_EQ(last(), Golden().i32(7).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).b);
  // The page id's place holds 0 in messages about no page.
  page_->jvmReportOutOfMemory(16838);
  EXPECT_EQ(last(), Golden().i32(0).i32(16838).b);
}

TEST_F(Senders, AnArrayOfTextsMayHoldNullTexts) {
  const char16_t* names[] = {u"a", nullptr};
  page_->jvmMessage0xa0e(7, 9, 1, u"t", names, 2);
  // The count 2 includes the null element, which still takes its place as a single 0 tag.
  EXPECT_EQ(last(), Golden().i32(7).i32(9).u8(1).u8(2).i32(1).i16('t').i32(2).u8(2).i32(1).i16('a').u8(0).b);
  page_->jvmMessage0x30a(7, nullptr, 3);
  // A null array is written as the count -1 with no elements; the 3 that was passed does not reach
  // the wire.
  EXPECT_EQ(last(), Golden().i32(7).i32(-1).b);
}

// ---- both forms of every sender with text -----------------------------------------------

const char* const kTexts8[] = {"ab", nullptr, ""};
// Both text arrays hold the same three cases: a text, a null and an empty text. Each array here
// has three elements, because the macros below pass 3 as the count for them all.
const char16_t* const kTexts16[] = {u"cd", nullptr, u""};
// Runs parallel to the text arrays. The 7 belongs to the null element and must be ignored; the 2
// and the 0 must equal the real lengths, or the two forms would differ.
const int32_t kLengths[] = {2, 7, 0};
const uint8_t kBytes[] = {4, 5, 6};
const int32_t kInts[] = {-1, 2, 3};
const Aurel::Bridge::BridgeRect kRect{1, 2, 3, 4};

// Arguments of the NUL-terminated form, of the counted form, and of both
// with every text null, by field kind.
#define ARG_u8(n) , uint8_t(1)
// Each argument brings its own leading comma, so a row's fields can simply be set side by side.
// AUREL_PP_DROP_COMMA removes the first: i16 and str8 give , int16_t(2) , "ab" and end as
// int16_t(2) , "ab".
#define ARG_i16(n) , int16_t(2)
#define ARG_i32(n) , int32_t(3)
#define ARG_i64(n) , int64_t(4)
#define ARG_double(n) , 5.5
#define ARG_str8(n) , "ab"
#define ARG_str16(n) , u"cd"
#define ARG_bytes(n) , kBytes, 3
#define ARG_i32s(n) , kInts, 3
#define ARG_str8s(n) , kTexts8, 3
#define ARG_str16s(n) , kTexts16, 3
#define ARG_rect(n) , kRect
// The shared count is an argument of its own, and the kinds ending in N pass just their pointer.
// It must not exceed the length of any array here.
#define ARG_count(n) , 3
#define ARG_str16sN(n) , kTexts16
#define ARG_bytesN(n) , kBytes
#define ARG_i32sN(n) , kInts
// Expands to nothing, comma included, so a field of this kind takes no argument in the call.
#define ARG_zero(n)
// The length leaves out the NUL, and the text must be the one in ARG_str8, since the payloads of
// the two forms are compared.
#define CARG_str8(n) , "ab", 2
#define CARG_str16(n) , u"cd", 2
#define CARG_str8s(n) , kTexts8, kLengths, 3
#define CARG_str16s(n) , kTexts16, kLengths, 3
#define CARG_str16sN(n) , kTexts16, kLengths
// The cast gives the null a definite character type, so overload choice does not hang on a bare
// nullptr.
#define NARG_str8(n) , static_cast<const char*>(nullptr)
#define NARG_str16(n) , static_cast<const char16_t*>(nullptr)
// A null with a length of 5 must still be written as a null string, not as five units.
#define NCARG_str8(n) , static_cast<const char*>(nullptr), 5
#define NCARG_str16(n) , static_cast<const char16_t*>(nullptr), 5
// The walk pastes prefix and kind together, so every prefix needs a name for every kind. Kinds
// without text share one value, which leaves the text arguments as the sole difference between the
// calls.
#define CARG_u8 ARG_u8
#define CARG_i16 ARG_i16
#define CARG_i32 ARG_i32
#define CARG_i64 ARG_i64
#define CARG_double ARG_double
#define CARG_bytes ARG_bytes
#define CARG_i32s ARG_i32s
#define CARG_rect ARG_rect
#define CARG_count ARG_count
#define CARG_bytesN ARG_bytesN
#define CARG_i32sN ARG_i32sN
#define CARG_zero ARG_zero
#define NARG_u8 ARG_u8
#define NARG_i16 ARG_i16
#define NARG_i32 ARG_i32
#define NARG_i64 ARG_i64
#define NARG_double ARG_double
#define NARG_bytes ARG_bytes
#define NARG_i32s ARG_i32s
// Arrays of texts stay as they are in the null runs; just the plain texts become null.
#define NARG_str8s ARG_str8s
#define NARG_str16s ARG_str16s
#define NARG_rect ARG_rect
#define NARG_count ARG_count
#define NARG_str16sN ARG_str16sN
#define NARG_bytesN ARG_bytesN
#define NARG_i32sN ARG_i32sN
#define NARG_zero ARG_zero
#define NCARG_u8 ARG_u8
#define NCARG_i16 ARG_i16
#define NCARG_i32 ARG_i32
#define NCARG_i64 ARG_i64
#define NCARG_double ARG_double
#define NCARG_bytes ARG_bytes
#define NCARG_i32s ARG_i32s
#define NCARG_str8s CARG_str8s
#define NCARG_str16s CARG_str16s
#define NCARG_rect ARG_rect
#define NCARG_count ARG_count
#define NCARG_str16sN CARG_str16sN
#define NCARG_bytesN ARG_bytesN
#define NCARG_i32sN ARG_i32sN
#define NCARG_zero ARG_zero

// Starts the A macro on a row's sequence of (kind, name) pairs. Each pair is consumed in turn, and
// the macro name left over at the end is pasted with _END, which expands to nothing.
#define WALK(P, fields) AUREL_PP_CAT(P##_A fields, _END)
#define ONE_ARG(k, n) ARG_##k(n)
#define ONE_CARG(k, n) CARG_##k(n)
#define ONE_NARG(k, n) NARG_##k(n)
#define ONE_NCARG(k, n) NCARG_##k(n)
// A macro is not expanded again inside its own expansion, so two names take turns: A ends in B,
// which takes the next pair, and B ends in A. AUREL_PP_EMPTY() puts off ONE_ARG to a later scan.
#define ONE_ARG_A(k, n) ONE_ARG AUREL_PP_EMPTY()(k, n) ONE_ARG_B
// An odd number of pairs leaves the B name at the end and an even number leaves A, so both need an
// _END.
#define ONE_ARG_B(k, n) ONE_ARG AUREL_PP_EMPTY()(k, n) ONE_ARG_A
#define ONE_ARG_A_END
#define ONE_ARG_B_END
#define ONE_CARG_A(k, n) ONE_CARG AUREL_PP_EMPTY()(k, n) ONE_CARG_B
#define ONE_CARG_B(k, n) ONE_CARG AUREL_PP_EMPTY()(k, n) ONE_CARG_A
#define ONE_CARG_A_END
#define ONE_CARG_B_END
#define ONE_NARG_A(k, n) ONE_NARG AUREL_PP_EMPTY()(k, n) ONE_NARG_B
#define ONE_NARG_B(k, n) ONE_NARG AUREL_PP_EMPTY()(k, n) ONE_NARG_A
#define ONE_NARG_A_END
#define ONE_NARG_B_END
#define ONE_NCARG_A(k, n) ONE_NCARG AUREL_PP_EMPTY()(k, n) ONE_NCARG_B
#define ONE_NCARG_B(k, n) ONE_NCARG AUREL_PP_EMPTY()(k, n) ONE_NCARG_A
#define ONE_NCARG_A_END
#define ONE_NCARG_B_END

// Whether a row has a text field of its own (not only arrays of texts).
bool hasPlainText(uint16_t code) {
  // The code must be in the table, as the result of find is used at once. The field list is closed
  // by Kind::end instead of a count.
  for (const msg::Field* f = msg::find(5, msg::Direction::out, code)->fields; f->kind != msg::Kind::end; ++f)
    if (f->kind == msg::Kind::str8 || f->kind == msg::Kind::str16) return true;
  return false;
}

// Picks a macro by pasting direction, kind and form. Just OUT, MSG, S has a body; a combination
// without a macro here fails to compile instead of being skipped.
#define BOTH_FORMS(ch, dir, code, kind, form, name, fields, rf, answer) BOTH_FORMS_##dir##_##kind##_##form(code, name, fields)
#define BOTH_FORMS_IN_MSG_N(code, name, fields)
#define BOTH_FORMS_IN_MSG_S(code, name, fields)
#define BOTH_FORMS_IN_MSG_R(code, name, fields)
#define BOTH_FORMS_IN_REQ_N(code, name, fields)
#define BOTH_FORMS_IN_REQ_S(code, name, fields)
#define BOTH_FORMS_OUT_MSG_N(code, name, fields)
#define BOTH_FORMS_OUT_MSG_P(code, name, fields)
#define BOTH_FORMS_OUT_REQ_N(code, name, fields)
#define BOTH_FORMS_OUT_REQ_S(code, name, fields)
#define BOTH_FORMS_IN_MSG_D(code, name, fields)
#define BOTH_FORMS_IN_REQ_D(code, name, fields)
#define BOTH_FORMS_OUT_REQ_D(code, name, fields)
// Sends four times: terminated, counted, null terminated, null counted. Payloads 0 and 1 must
// match, and 2 and 3. 0 and 2 must differ if the row has a plain text, which shows that the text
// reaches the wire. It adds to the rows of the test around it.
#define BOTH_FORMS_OUT_MSG_S(cd, name, fields)                                       \
  {                                                                                   \
    SCOPED_TRACE(#name);                                                              \
    ASSERT_TRUE(page_->name(AUREL_PP_DROP_COMMA(WALK(ONE_ARG, fields))));             \
    ASSERT_TRUE(page_->name(AUREL_PP_DROP_COMMA(WALK(ONE_CARG, fields))));            \
    ASSERT_TRUE(page_->name(AUREL_PP_DROP_COMMA(WALK(ONE_NARG, fields))));            \
    ASSERT_TRUE(page_->name(AUREL_PP_DROP_COMMA(WALK(ONE_NCARG, fields))));           \
    std::vector<Sent> s = takeSent();                                                 \
    ASSERT_EQ(s.size(), 4u);                                                          \
    EXPECT_EQ(s[0].code, cd);                                                         \
    EXPECT_EQ(s[0].payload, s[1].payload);                                            \
    EXPECT_EQ(s[2].payload, s[3].payload);                                            \
    if (hasPlainText(cd)) {                                                           \
      EXPECT_NE(s[0].payload, s[2].payload) << "null texts changed nothing";          \
    }                                                                                 \
    ++rows;                                                                           \
  }

TEST_F(Senders, BothFormsOfEverySenderWithTextWriteTheSameBytes) {
  // Without this count the test would pass even if every row expanded to nothing.
  int rows = 0;
  AUREL_BRIDGE_MESSAGES(BOTH_FORMS)
  EXPECT_GT(rows, 0);
}

// ---- decoding hand-written payloads and replies --------------------------------------

TEST_F(Senders, TenI16OfATouchReachTheTargetInOrder) {
  Aurel::Runtime::Player* p = newPlayer();
  Golden g;
  g.i32(int32_t(p->playerId()));
  // Ten different values, so a swapped pair shows. The position 400,-500 appears in both points of
  // the log line, while -2,3 and 7,8 belong to one point each.
  for (int16_t v : {1, -2, 3, 400, -500, 6, 7, 8, 9, -10}) g.i16(v);
  halvern::bridge::DataListReader reader;
  // The reader gets an array of its own, because g.b is needed again for the comparison at the
  // end.
  auto* copy = new uint8_t[g.b.size()];
  std::memcpy(copy, g.b.data(), g.b.size());
  reader.setBuffer(copy, g.b.size());
  halvern::bridge::DataListWriter writer;
  // Set before the request, which calls the engine while it is handled; the 1 comes back as the
  // reply's single byte.
  engine().setAnswer(729, 1);
  page_->onRequestReceived(0x406, reader, writer);
  // A release of the first point and a cancel of the second, at their own
  // places, with the command's pair.
  EXPECT_EQ(engineLog(), std::vector<std::string>{"729 page#1 2 [0:0:400,-500:-2,3 1:3:400,-500:7,8]"});
  EXPECT_EQ(Bytes(writer.data(), writer.data() + writer.size()), Golden().u8(1).b);
  // The peer's codec writes the same bytes from the table.
  EXPECT_EQ(payload(*msg::find(5, msg::Direction::in, 0x406),
                    "playerId=" + std::to_string(p->playerId()) +
                        " type1=1 x1=-2 y1=3 positionX=400 positionY=-500 type2=6 x2=7 y2=8 extra1=9 extra2=-10"),
            g.b);
}

TEST_F(Senders, ThePageRequestsReplyIsTheIdTheCanvasOffsetAndTheSemaphoreName) {
  Golden g;
  g.i32(7).u8(1).i32(4).bytes({'n', 'e', 'w', 's'}).i32(480).i32(360);
  halvern::bridge::DataListReader reader;
  auto* copy = new uint8_t[g.b.size()];
  std::memcpy(copy, g.b.data(), g.b.size());
  reader.setBuffer(copy, g.b.size());
  halvern::bridge::DataListWriter writer;
  page_->onRequestReceived(0x200, reader, writer);
  Aurel::Runtime::Player* p = nullptr;
  // Keeps the last Player visited. That is the one the request made, as this test creates no
  // other.
  Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t, Aurel::Runtime::Player* q) { p = q; });
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->peerPageId(), 7);
  const std::string name = Aurel::Runtime::Player::canvasSemaphoreName();
  Golden want;
  // The expected name is built from the live value with its tag 1 and byte count, so the test does
  // not depend on how the name is spelled.
  want.i32(int32_t(p->playerId())).i32(p->canvasHeaderOffset()).u8(1).i32(int32_t(name.size()));
  for (char ch : name) want.u8(uint8_t(ch));
  EXPECT_EQ(Bytes(writer.data(), writer.data() + writer.size()), want.b);
  // No Player (the engine made no page): 0, 0 and a null string.
  engine().setAnswer(795, 0);
  halvern::bridge::DataListReader again;
  // The same request bytes again in a fresh array, reader and writer, so the second reply starts
  // from nothing.
  copy = new uint8_t[g.b.size()];
  std::memcpy(copy, g.b.data(), g.b.size());
  again.setBuffer(copy, g.b.size());
  halvern::bridge::DataListWriter none;
  page_->onRequestReceived(0x200, again, none);
  EXPECT_EQ(Bytes(none.data(), none.data() + none.size()), Golden().i32(0).i32(0).u8(0).b);
}

}  // namespace
}  // namespace host_test
