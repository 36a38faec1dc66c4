// The decoded payloads of the bridges' incoming rows, generated from the
// message table: PageIn<code> (page bridge) and DataIn<code> (data bridge)
// hold a row's fields, each owning what the reader handed out; an incoming
// request's record also holds its Reply, which the dispatch writes after
// the handler returns. PageReply<code> is the reply of one of the host's
// own requests. The handlers, one overload per record, are declared here.
#pragma once

#include <cstdint>

#include "bridge/DataList.h"
#include "webkit/AurelBridge.h"
#include "webkit/BridgeMessages.h"
#include "webkit/BridgeValues.h"

namespace Aurel::Bridge {

// The primary templates are declared without a body, so using a code that has no row of the right
// channel and direction fails to compile. Separate templates let the two channels use the same
// code for different records.
template <uint16_t Code>
struct PageIn;
template <uint16_t Code>
struct DataIn;
template <uint16_t Code>
struct PageReply;

// ---- members, reads and writes by field kind ----------------------------------------
#define AUREL_TYPE_u8 uint8_t
#define AUREL_TYPE_i16 int16_t
#define AUREL_TYPE_i32 int32_t
#define AUREL_TYPE_i64 int64_t
#define AUREL_TYPE_double double
#define AUREL_TYPE_str8 ::Aurel::Bridge::Str8
#define AUREL_TYPE_str16 ::Aurel::Bridge::Str16
#define AUREL_TYPE_bytes ::Aurel::Bridge::Bytes
#define AUREL_TYPE_i32s ::Aurel::Bridge::Ints
#define AUREL_TYPE_str8s ::Aurel::Bridge::Str8Array
#define AUREL_TYPE_str16s ::Aurel::Bridge::Str16Array
#define AUREL_TYPE_rect ::Aurel::Bridge::BridgeRect

#define AUREL_READ_u8(r, n) n = r.readInt8();
#define AUREL_READ_i16(r, n) n = r.readInt16();
#define AUREL_READ_i32(r, n) n = r.readInt32();
#define AUREL_READ_i64(r, n) n = r.readInt64();
#define AUREL_READ_double(r, n) n = r.readDouble();
// The reader stores the length through the pointer and returns the buffer, which reset hands to
// the field, so the record owns it from here on.
#define AUREL_READ_str8(r, n) n.chars.reset(r.readString<char>(&n.length));
#define AUREL_READ_str16(r, n) n.chars.reset(r.readWideString(&n.length));
#define AUREL_READ_bytes(r, n) n.items.reset(r.readByteArray(&n.count));
#define AUREL_READ_i32s(r, n) n.items.reset(r.readArray<int32_t>(&n.count));
// The braces give c_ and a_ a scope of their own; without them two string arrays in one record
// would declare the same names twice in one read function.
#define AUREL_READ_str8s(r, n)                       \
  {                                                  \
    int32_t c_ = -1;                                 \
    char** a_ = r.readStringArray<char>(&c_);        \
    n.reset(a_, c_);                                 \
  }
#define AUREL_READ_str16s(r, n)                      \
  {                                                  \
    int32_t c_ = -1;                                 \
    char16_t** a_ = r.readStringArray<char16_t>(&c_); \
    n.reset(a_, c_);                                 \
  }
// A rectangle travels as four 32-bit integers in this order. They are plain statements, so the
// macro must not be used as the body of an unbraced if.
#define AUREL_READ_rect(r, n) \
  n.x = r.readInt32();        \
  n.y = r.readInt32();        \
  n.width = r.readInt32();    \
  n.height = r.readInt32();

// There is no write form for str8s and rect, so an incoming request whose reply uses either of
// them does not compile.
#define AUREL_WRITE_u8(w, n) w.writeInt8(n);
#define AUREL_WRITE_i16(w, n) w.writeInt16(n);
#define AUREL_WRITE_i32(w, n) w.writeInt32(n);
#define AUREL_WRITE_i64(w, n) w.writeInt64(n);
#define AUREL_WRITE_double(w, n) w.writeDouble(n);
#define AUREL_WRITE_str8(w, n) w.writeString(n.length, n.get());
#define AUREL_WRITE_str16(w, n) w.writeWideString(n.length, n.get());
#define AUREL_WRITE_bytes(w, n) w.writeUByteArray(n.count, n.get());
#define AUREL_WRITE_i32s(w, n) w.writeIntArray(n.count, n.get());
#define AUREL_WRITE_str16s(w, n) w.writeWideStringArray(n.count(), n.get());

// The braces value-initialise the member, so a number is 0 until read fills it.
#define AUREL_MEMBER(k, n) AUREL_TYPE_##k n{};
// A field list is a run of (kind, name) pairs without commas. A macro is not expanded again inside
// its own expansion, so A and B take turns: for (i32, a)(u8, b), A declares a and leaves B in
// front of the second pair, B declares b and leaves A. The left-over name then gets _END pasted on
// and vanishes.
#define AUREL_MEMBER_A(k, n) AUREL_MEMBER AUREL_PP_EMPTY()(k, n) AUREL_MEMBER_B
#define AUREL_MEMBER_B(k, n) AUREL_MEMBER AUREL_PP_EMPTY()(k, n) AUREL_MEMBER_A
#define AUREL_MEMBER_A_END
#define AUREL_MEMBER_B_END
#define AUREL_READ(k, n) AUREL_READ_##k(reader, n)
#define AUREL_READ_A(k, n) AUREL_READ AUREL_PP_EMPTY()(k, n) AUREL_READ_B
#define AUREL_READ_B(k, n) AUREL_READ AUREL_PP_EMPTY()(k, n) AUREL_READ_A
#define AUREL_READ_A_END
#define AUREL_READ_B_END
#define AUREL_WRITE(k, n) AUREL_WRITE_##k(writer, n)
#define AUREL_WRITE_A(k, n) AUREL_WRITE AUREL_PP_EMPTY()(k, n) AUREL_WRITE_B
#define AUREL_WRITE_B(k, n) AUREL_WRITE AUREL_PP_EMPTY()(k, n) AUREL_WRITE_A
#define AUREL_WRITE_A_END
#define AUREL_WRITE_B_END
// An empty field list works as well: _END is pasted straight onto the starting macro, which gives
// the empty AUREL_MEMBER_A_END.
#define AUREL_MEMBERS(fields) AUREL_PP_CAT(AUREL_MEMBER_A fields, _END)
// Reads follow the order of the fields in the table row, so reordering a row changes the wire
// format along with the struct.
#define AUREL_READS(fields) AUREL_PP_CAT(AUREL_READ_A fields, _END)
#define AUREL_WRITES(fields) AUREL_PP_CAT(AUREL_WRITE_A fields, _END)

#define AUREL_RECORD_CHANNEL_5 PageIn
#define AUREL_RECORD_CHANNEL_7 DataIn
// Direction and kind choose the record macro, the channel chooses the template, and the form
// decides whether a record is made at all. An incoming request on channel 5 with form N ends up in
// AUREL_RECORD_IN_REQ with PageIn as its template.
#define AUREL_RECORD(ch, dir, code, kind, form, name, fields, rf, answer) \
  AUREL_RECORD_FORM_##form(AUREL_RECORD_##dir##_##kind, AUREL_RECORD_CHANNEL_##ch, code, fields, rf)
#define AUREL_RECORD_FORM_N(record, tmpl, code, fields, rf) record(tmpl, code, fields, rf)
#define AUREL_RECORD_FORM_S AUREL_RECORD_FORM_N
#define AUREL_RECORD_FORM_P AUREL_RECORD_FORM_N
#define AUREL_RECORD_FORM_R AUREL_RECORD_FORM_N
// A row of form D gets no record, and the handler macros below declare no handler for it either.
#define AUREL_RECORD_FORM_D(record, tmpl, code, fields, rf)
#define AUREL_RECORD_IN_MSG(tmpl, code, fields, rf) \
  template <>                                       \
  struct tmpl<code> {                               \
    AUREL_MEMBERS(fields)                           \
    void read(halvern::bridge::DataListReader& reader) { AUREL_READS(fields) } \
  };
// The reply's fields sit in a nested struct, so a request and its reply may use the same field
// name. A request field must not be called reply, as that is the member holding the struct.
#define AUREL_RECORD_IN_REQ(tmpl, code, fields, rf)                             \
  template <>                                                                   \
  struct tmpl<code> {                                                           \
    AUREL_MEMBERS(fields)                                                       \
    void read(halvern::bridge::DataListReader& reader) { AUREL_READS(fields) }  \
    struct Reply {                                                              \
      AUREL_MEMBERS(rf)                                                         \
      void write(halvern::bridge::DataListWriter& writer) const { AUREL_WRITES(rf) } \
    } reply;                                                                    \
  };
// An outgoing message brings nothing back to decode, so it needs no record.
#define AUREL_RECORD_OUT_MSG(tmpl, code, fields, rf)
// The template argument and the request's own fields are ignored here; the reply fields alone form
// the record. Since the result is PageReply whatever the channel, outgoing requests with the same
// code on two channels would define it twice.
#define AUREL_RECORD_OUT_REQ(tmpl, code, fields, rf)                           \
  template <>                                                                  \
  struct PageReply<code> {                                                     \
    AUREL_MEMBERS(rf)                                                          \
    void read(halvern::bridge::DataListReader& reader) { AUREL_READS(rf) }     \
  };
AUREL_BRIDGE_MESSAGES(AUREL_RECORD)
#undef AUREL_RECORD

// ---- handlers, one per incoming row ---------------------------------------------------
#define AUREL_HANDLER_DECL(ch, dir, code, kind, form, name, fields, rf, answer) \
  AUREL_HANDLER_DECL_##dir##_##form(ch, code)
#define AUREL_HANDLER_BRIDGE_5 AurelBridge
#define AUREL_HANDLER_BRIDGE_7 AurelDataBridge
#define AUREL_HANDLER_DECL_IN_N(ch, code) \
  void handle(AUREL_HANDLER_BRIDGE_##ch& bridge, AUREL_RECORD_CHANNEL_##ch<code>& m);
#define AUREL_HANDLER_DECL_IN_S AUREL_HANDLER_DECL_IN_N
#define AUREL_HANDLER_DECL_IN_R(ch, code)                                          \
  void handle(AUREL_HANDLER_BRIDGE_##ch& bridge, AUREL_RECORD_CHANNEL_##ch<code>& m, \
              halvern::bridge::DataListReader& reader);
#define AUREL_HANDLER_DECL_OUT_N(ch, code)
#define AUREL_HANDLER_DECL_OUT_S(ch, code)
#define AUREL_HANDLER_DECL_OUT_P(ch, code)
#define AUREL_HANDLER_DECL_IN_D(ch, code)
#define AUREL_HANDLER_DECL_OUT_D(ch, code)
AUREL_BRIDGE_MESSAGES(AUREL_HANDLER_DECL)
#undef AUREL_HANDLER_DECL

// The page bridge's and the data bridge's handlers of unknown codes: the
// code's line, then the crash routine at the given source line.
[[noreturn]] void unknownCode(bool request, uint16_t type, const char* source, int line, const char* function);

// The trace of one datagram by its row (the reader is left as it was).
void traceIncoming(const Messages::Row& row, halvern::bridge::DataListReader& reader);
// The line shows what the writer holds at the time of the call, so the payload must be complete by
// then.
void traceOutgoing(const Messages::Row& row, bool reply, const halvern::bridge::DataListWriter& writer);

}  // namespace Aurel::Bridge
