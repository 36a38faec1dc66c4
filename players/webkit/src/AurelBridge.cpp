// The page bridge and the data bridge: their senders and their dispatch,
// both generated from the message table, the early answers before a nested
// event loop, and the worker-thread filter of the encryption-info answers.
#include "webkit/AurelBridge.h"

#include <cstring>
#include <new>

#include "BridgeRecords.h"
#include "platform/Log.h"
#include "util/Sync.h"
#include "webkit/WaitableObject.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
using Messages::Direction;

// Generates most of the bridge code by expanding the message table four times, each time with
// other helper macros: once for the senders and once each for page messages, page requests and
// data messages. A sender writes its fields into a writer and ends in post(); an arriving code is
// read into its record and given to the handle() overload for that record. Requests to the peer
// are written by hand, since they read a reply before returning. One answer, 0x102, is caught
// earlier by a filter that completes a waitable directly. The two bridge pointers are shared state
// that the destructors clear.
AurelBridge* g_pageBridge = nullptr;
AurelDataBridge* g_dataBridge = nullptr;

// A text array, each element NUL-terminated (no lengths) or with its
// length; a null array is the count -1.
template <typename C>
void writeTextArray(hb::DataListWriter& w, const C* const* items, const int32_t* lengths, int32_t count) {
  if (!items) return w.writeInt32(-1);
  w.writeInt32(count);
  for (int32_t i = 0; i < count; ++i) {
    // Must be a compile-time branch: the narrow and the wide writer calls take different pointer
    // types, so only the pair that fits C may be compiled.
    if constexpr (sizeof(C) == 1) {
      if (lengths) w.writeString(lengths[i], items[i]);
      else w.writeCString(items[i]);
    } else {
      if (lengths) w.writeWideString(lengths[i], items[i]);
      else w.writeWideCString(items[i]);
    }
  }
}

void writeRect(hb::DataListWriter& w, const BridgeRect& r) {
  w.writeInt32(r.x);
  w.writeInt32(r.y);
  w.writeInt32(r.width);
  w.writeInt32(r.height);
}

// Moves a datagram's payload into a reader (the inline bytes as a copy).
void takePayload(hb::BridgeDatagram& d, hb::DataListReader& reader) {
  if (d.isLarge()) {
    uint8_t* p = d.getLargeBuffer();
    // The buffer changes hands here. Were the pointer left in place, the datagram and the reader
    // would both refer to the same memory.
    d.setLargeBuffer(nullptr);
    reader.setBuffer(p, d.getLargeLength());
    return;
  }
  // Inline bytes live inside the datagram, so the reader gets its own heap copy. The whole inline
  // area is copied whatever the message used, so the reader's length is the area's size and not
  // the message's.
  uint8_t* copy = new (std::nothrow) uint8_t[hb::kInlinePayload];
  if (!copy) {
    Platform::log(0, "Out of memory");
    Platform::crash("players/webkit/src/AurelBridge", __LINE__, "encryptionInfoReturnFilter");
  }
  std::memcpy(copy, d.getInlinePayload(), hb::kInlinePayload);
  reader.setBuffer(copy, hb::kInlinePayload);
}

}  // namespace

AurelBridge* pageBridge() { return g_pageBridge; }
AurelDataBridge* dataBridge() { return g_dataBridge; }
void setBridges(AurelBridge* page, AurelDataBridge* data) {
  g_pageBridge = page;
  g_dataBridge = data;
}

bool protocolTraceOn() { return halvern::corlay::getLogLevel() >= 3; }

void unknownCode(bool request, uint16_t type, const char* source, int line, const char* function) {
  Platform::log(0, request ? "an unknown request was received: %d" : "an unknown message was received: %d", int(type));
  Platform::crash(source, line, function);
}

// ---- the page bridge --------------------------------------------------------------

AurelBridge::AurelBridge() : Bridge(kChannel) {}
// The comparison matters when setBridges has already installed a successor: destroying the older
// bridge must not clear the newer pointer.
AurelBridge::~AurelBridge() {
  if (g_pageBridge == this) g_pageBridge = nullptr;
}

void AurelBridge::onRemoteDisconnect() { Platform::log(0, "bridge %d: the peer closed the bridge", kChannel); }

// Common end of the generated senders. Tracing comes first, so a message the tap takes is still
// logged. A tap that returns true has consumed the message: nothing is sent, yet the sender
// reports success. When it returns false the message goes out as usual.
bool AurelBridge::post(uint16_t code, hb::DataListWriter& writer) {
  if (protocolTraceOn())
    if (const Messages::Row* row = Messages::find(kChannel, Direction::out, code)) traceOutgoing(*row, false, writer);
  if (tap_ && tap_(tapContext_, code, writer)) return true;
  return postMessage(code, writer);
}

// Sender bodies: each parameter written by its kind.
#define AUREL_PUT_u8(n) w.writeInt8(n);
#define AUREL_PUT_i16(n) w.writeInt16(n);
#define AUREL_PUT_i32(n) w.writeInt32(n);
#define AUREL_PUT_i64(n) w.writeInt64(n);
#define AUREL_PUT_double(n) w.writeDouble(n);
#define AUREL_PUT_str8(n) w.writeCString(n);
#define AUREL_PUT_str16(n) w.writeWideCString(n);
// The count comes from a parameter whose name is pasted together: a field named key is written
// from keyCount and key. The text kinds further down find keyLength and keyLengths in the same
// way.
#define AUREL_PUT_bytes(n) w.writeUByteArray(n##Count, n);
#define AUREL_PUT_i32s(n) w.writeIntArray(n##Count, n);
#define AUREL_PUT_str8s(n) writeTextArray<char>(w, n, nullptr, n##Count);
#define AUREL_PUT_str16s(n) writeTextArray<char16_t>(w, n, nullptr, n##Count);
#define AUREL_PUT_rect(n) writeRect(w, n);
// A count field writes nothing by itself. It only supplies the parameter called count, which the
// kinds ending in N use; each such array then writes that number in front of its own items.
#define AUREL_PUT_count(n)
#define AUREL_PUT_str16sN(n) writeTextArray<char16_t>(w, n, nullptr, count);
#define AUREL_PUT_bytesN(n) w.writeUByteArray(count, n);
#define AUREL_PUT_i32sN(n) w.writeIntArray(count, n);
#define AUREL_PUT_zero(n) w.writeInt32(0);
#define AUREL_CPUT_str8(n) w.writeString(n##Length, n);
#define AUREL_CPUT_str16(n) w.writeWideString(n##Length, n);
#define AUREL_CPUT_str8s(n) writeTextArray<char>(w, n, n##Lengths, n##Count);
#define AUREL_CPUT_str16s(n) writeTextArray<char16_t>(w, n, n##Lengths, n##Count);
#define AUREL_CPUT_str16sN(n) writeTextArray<char16_t>(w, n, n##Lengths, count);
// Kinds without text are the same in both sender forms, so the counted set reuses the plain
// macros. A new kind needs an entry in both sets.
#define AUREL_CPUT_u8 AUREL_PUT_u8
#define AUREL_CPUT_i16 AUREL_PUT_i16
#define AUREL_CPUT_i32 AUREL_PUT_i32
#define AUREL_CPUT_i64 AUREL_PUT_i64
#define AUREL_CPUT_double AUREL_PUT_double
#define AUREL_CPUT_bytes AUREL_PUT_bytes
#define AUREL_CPUT_i32s AUREL_PUT_i32s
#define AUREL_CPUT_rect AUREL_PUT_rect
#define AUREL_CPUT_count AUREL_PUT_count
#define AUREL_CPUT_bytesN AUREL_PUT_bytesN
#define AUREL_CPUT_i32sN AUREL_PUT_i32sN
#define AUREL_CPUT_zero AUREL_PUT_zero
#define AUREL_PUT(k, n) AUREL_PUT_##k(n)
// Walks a field list written as (k, n)(k, n). A macro cannot expand itself again, so A and B take
// turns. For (i32, a)(str8, b), A yields w.writeInt32(a); and leaves B in front of the second
// pair, which yields w.writeCString(b); and leaves A. The caller pastes _END onto that leftover
// name, and both _END macros are empty. Fields are thus written in list order, which is the order
// on the wire.
#define AUREL_PUT_A(k, n) AUREL_PUT AUREL_PP_EMPTY()(k, n) AUREL_PUT_B
#define AUREL_PUT_B(k, n) AUREL_PUT AUREL_PP_EMPTY()(k, n) AUREL_PUT_A
#define AUREL_PUT_A_END
#define AUREL_PUT_B_END
#define AUREL_CPUT(k, n) AUREL_CPUT_##k(n)
#define AUREL_CPUT_A(k, n) AUREL_CPUT AUREL_PP_EMPTY()(k, n) AUREL_CPUT_B
#define AUREL_CPUT_B(k, n) AUREL_CPUT AUREL_PP_EMPTY()(k, n) AUREL_CPUT_A
#define AUREL_CPUT_A_END
#define AUREL_CPUT_B_END

// Picks a macro by pasting direction, kind and form. Rows that need no generated sender select an
// empty one, so a row with a new combination needs its own macro here, even an empty one, or the
// expansion does not compile.
#define AUREL_SENDER_DEF(ch, dir, code, kind, form, name, fields, rf, answer) \
  AUREL_SENDER_DEF_##dir##_##kind##_##form(code, name, fields)
#define AUREL_SENDER_DEF_IN_MSG_N(code, name, fields)
#define AUREL_SENDER_DEF_IN_MSG_S(code, name, fields)
#define AUREL_SENDER_DEF_IN_MSG_R(code, name, fields)
#define AUREL_SENDER_DEF_IN_REQ_N(code, name, fields)
#define AUREL_SENDER_DEF_IN_REQ_S(code, name, fields)
#define AUREL_SENDER_DEF_OUT_REQ_N(code, name, fields)
#define AUREL_SENDER_DEF_OUT_REQ_S(code, name, fields)
#define AUREL_SENDER_DEF_IN_MSG_D(code, name, fields)
#define AUREL_SENDER_DEF_IN_REQ_D(code, name, fields)
#define AUREL_SENDER_DEF_OUT_REQ_D(code, name, fields)
#define AUREL_SENDER_DEF_OUT_MSG_N(code, name, fields)                     \
  bool AurelBridge::name(AUREL_PP_DROP_COMMA(AUREL_PARAMS(fields))) {      \
    hb::DataListWriter w;                                                  \
    AUREL_PP_CAT(AUREL_PUT_A fields, _END)                                 \
    return post(code, w);                                                  \
  }
// Defines two overloads of one name: the N form, whose texts run to their terminating zero, and a
// counted form that takes explicit lengths. Use the counted one for text that is not terminated or
// contains zeros.
#define AUREL_SENDER_DEF_OUT_MSG_S(code, name, fields)                     \
  AUREL_SENDER_DEF_OUT_MSG_N(code, name, fields)                           \
  bool AurelBridge::name(AUREL_PP_DROP_COMMA(AUREL_CPARAMS(fields))) {     \
    hb::DataListWriter w;                                                  \
    AUREL_PP_CAT(AUREL_CPUT_A fields, _END)                                \
    return post(code, w);                                                  \
  }
// The caller has already written the payload, so its layout is the caller's responsibility and is
// not checked against the field list.
#define AUREL_SENDER_DEF_OUT_MSG_P(code, name, fields) \
  bool AurelBridge::name(hb::DataListWriter& payload) { return post(code, payload); }
AUREL_BRIDGE_MESSAGES(AUREL_SENDER_DEF)
#undef AUREL_SENDER_DEF

// ---- the two requests -----------------------------------------------------------

namespace {
// Shared tail of both overloads below. It calls sendRequest and not post(), so it traces for
// itself and the tap does not see the request. On failure it returns false and leaves the result
// untouched.
bool finishEncryptionInfo(AurelBridge& b, hb::DataListWriter& w, AurelBridge::UtilGetEncryptionInfo_out* result) {
  const Messages::Row* row = Messages::find(AurelBridge::kChannel, Direction::out, 0x100);
  if (protocolTraceOn()) traceOutgoing(*row, false, w);
  hb::DataListReader r;
  if (!b.sendRequest(0x100, w, r)) return false;
  if (protocolTraceOn()) traceIncoming(*row, r);
  PageReply<0x100> reply;
  reply.read(r);
  if (result) {
    result->result = reply.result;
    result->count = reply.key.count;
    // Ownership of the key bytes passes to the caller's struct. With a null result they stay in
    // the reply record and go with it.
    result->bytes = reply.key.items.release();
  }
  return true;
}
}  // namespace

bool AurelBridge::jvmUtilGetEncryptionInfo(const char16_t* path, UtilGetEncryptionInfo_out* result) {
  hb::DataListWriter w;
  w.writeInt32(0);
  w.writeWideCString(path);
  return finishEncryptionInfo(*this, w, result);
}

bool AurelBridge::jvmUtilGetEncryptionInfo(const char16_t* path, int32_t pathLength,
                                           UtilGetEncryptionInfo_out* result) {
  hb::DataListWriter w;
  w.writeInt32(0);
  w.writeWideString(pathLength, path);
  return finishEncryptionInfo(*this, w, result);
}

bool AurelBridge::jvmRequest0xd09(int32_t peerPageId, int32_t value, uint32_t owner, int64_t* result) {
  hb::DataListWriter w;
  w.writeInt32(peerPageId);
  w.writeInt32(value);
  const Messages::Row* row = Messages::find(kChannel, Direction::out, 0xd09);
  if (protocolTraceOn()) traceOutgoing(*row, false, w);
  hb::DataListReader r;
  if (!sendRequest(0xd09, w, r, owner, true)) return false;
  PageReply<0xd09> reply;
  reply.read(r);
  if (result) *result = reply.value;
  return true;
}

// ---- dispatch ---------------------------------------------------------------------

#define AUREL_CASE(ch, dir, code, kind, form, name, fields, rf, answer) AUREL_CASE_##ch##_##dir##_##kind##_##form(ch, code)
// The record type depends on the code, and that type selects the handle() overload. The variadic
// part carries an optional extra argument together with its comma: the R form passes an empty
// argument and then reader, which gives "handle(*this, m , reader)", while the other forms pass
// nothing. Each case returns, so the code after the switch is reached only by codes without a
// case.
#define AUREL_CASE_MESSAGE(ch, code, ...)                                                      \
  case code: {                                                                                 \
    static constexpr const Messages::Row* row = Messages::find(ch, Direction::in, code);      \
    if (protocolTraceOn()) traceIncoming(*row, reader);                                        \
    AUREL_RECORD_CHANNEL_##ch<code> m;                                                          \
    m.read(reader);                                                                            \
    handle(*this, m __VA_ARGS__);                                                              \
    return;                                                                                    \
  }
// The handler leaves its answer in m.reply, which is written only after handle() has returned. The
// outgoing trace must follow that write, or it would show an empty payload.
#define AUREL_CASE_REQUEST(ch, code)                                                           \
  case code: {                                                                                 \
    static constexpr const Messages::Row* row = Messages::find(ch, Direction::in, code);      \
    if (protocolTraceOn()) traceIncoming(*row, reader);                                        \
    AUREL_RECORD_CHANNEL_##ch<code> m;                                                          \
    m.read(reader);                                                                            \
    handle(*this, m);                                                                          \
    m.reply.write(writer);                                                                     \
    if (protocolTraceOn()) traceOutgoing(*row, true, writer);                                  \
    return;                                                                                    \
  }

// Page-bridge messages.
#define AUREL_CASE_5_IN_MSG_N(ch, code) AUREL_CASE_MESSAGE(ch, code)
#define AUREL_CASE_5_IN_MSG_S(ch, code) AUREL_CASE_MESSAGE(ch, code)
#define AUREL_CASE_5_IN_MSG_R(ch, code) AUREL_CASE_MESSAGE(ch, code, , reader)
// An empty macro produces no case label. A request code that arrives as a plain message therefore
// falls through to unknownCode, like any code the table does not have.
#define AUREL_CASE_5_IN_REQ_N(ch, code)
#define AUREL_CASE_5_IN_REQ_S(ch, code)
#define AUREL_CASE_5_OUT_MSG_N(ch, code)
#define AUREL_CASE_5_OUT_MSG_S(ch, code)
#define AUREL_CASE_5_OUT_MSG_P(ch, code)
#define AUREL_CASE_5_OUT_REQ_N(ch, code)
#define AUREL_CASE_5_OUT_REQ_S(ch, code)
#define AUREL_CASE_7_IN_MSG_N(ch, code)
#define AUREL_CASE_7_IN_MSG_S(ch, code)
// The DOM bridge's rows are its own.
#define AUREL_CASE_5_IN_MSG_D(ch, code)
#define AUREL_CASE_5_IN_REQ_D(ch, code)
#define AUREL_CASE_5_OUT_REQ_D(ch, code)
void AurelBridge::onMessageReceived(uint16_t type, hb::DataListReader& reader) {
  switch (type) {
    AUREL_BRIDGE_MESSAGES(AUREL_CASE)
    default: break;
  }
  unknownCode(false, type, "players/webkit/src/AurelBridgeHandler", 1733, "defaultMessageHandler");
}

// Page-bridge requests.
#undef AUREL_CASE_5_IN_MSG_N
#undef AUREL_CASE_5_IN_MSG_S
#undef AUREL_CASE_5_IN_MSG_R
#undef AUREL_CASE_5_IN_REQ_N
#undef AUREL_CASE_5_IN_REQ_S
// The helper names are looked up when the table is expanded, not when AUREL_CASE is defined.
// Redefining them here makes the next expansion give cases for requests and none for messages.
#define AUREL_CASE_5_IN_MSG_N(ch, code)
#define AUREL_CASE_5_IN_MSG_S(ch, code)
#define AUREL_CASE_5_IN_MSG_R(ch, code)
#define AUREL_CASE_5_IN_REQ_N(ch, code) AUREL_CASE_REQUEST(ch, code)
#define AUREL_CASE_5_IN_REQ_S(ch, code) AUREL_CASE_REQUEST(ch, code)
void AurelBridge::onRequestReceived(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  switch (type) {
    AUREL_BRIDGE_MESSAGES(AUREL_CASE)
    default: break;
  }
  unknownCode(true, type, "players/webkit/src/AurelBridgeHandler", 1740, "defaultRequestHandler");
}

// Replies to open requests of three codes before their handlers have returned, so that the peer is
// not kept waiting through a nested event loop. Requests already answered are skipped, which makes
// a second call from a deeper wait harmless to them.
void AurelBridge::answerPendingRequests() {
  const std::vector<hb::IncomingRequest*>& stack = requestStack();
  // Newest request first. The decrement sits in the test, so three entries are visited as 2, 1, 0
  // and an empty stack not at all, without the unsigned index being used after it wraps.
  for (size_t i = stack.size(); i-- > 0;) {
    hb::IncomingRequest* request = stack[i];
    if (request->answered) continue;
    if (request->type != 0x404 && request->type != 0x406 && request->type != 0x928) continue;
    hb::DataListWriter w;
    w.writeInt8(1);
    if (protocolTraceOn())
      if (const Messages::Row* row = Messages::find(kChannel, Direction::in, request->type))
        traceOutgoing(*row, true, w);
    postReply(*request, w);
  }
}

// ---- the encryption-info answers on the worker thread -------------------------------

void AurelBridge::installReplyFilter() { worker().setFilter(&encryptionInfoReturnFilter, this); }

bool AurelBridge::encryptionInfoReturnFilter(hb::BridgeDatagram* datagram, void*) {
  // Must come before the payload is taken: a datagram that is passed on with false still has to
  // carry its bytes to the normal dispatch.
  if (datagram->isSystem() || datagram->getType() != 0x102) return false;
  hb::DataListReader reader;
  takePayload(*datagram, reader);
  PageIn<0x102> m;
  m.read(reader);
  using Data = Runtime::ThreadWaitableData<UtilGetEncryptionInfo_out>;
  Runtime::WaitableObjectBase::Registry& registry = Runtime::WaitableObjectBase::registry();
  // Held until the function returns. A waitable has to leave the registry before its value is
  // destroyed, so it cannot vanish while the answer is being stored. The condition is locked
  // inside this mutex; code that needs both must keep that order to avoid a deadlock.
  halvern::corlay::ScopedLock lock(registry.mutex());
  Runtime::WaitableObjectBase* w = registry.find(uint32_t(m.waitableHandle));
  if (!w) return true;  // the key bytes are freed with the record
  // The handle arrives in a message, so the type is checked before the cast below relies on it.
  w->checkCast(Runtime::typeTag<Data>());
  Data& data = static_cast<Runtime::WaitableObject<Data>*>(w)->value();
  data.condition.lock();
  // An asker that stopped waiting (its bridge closed) takes nothing more:
  // the bytes go with the record.
  if (!w->abandoned()) {
    data.value.result = m.result;
    data.value.count = m.key.count;
    // Moves the bytes out of the record, which would otherwise free them on return. The signalled
    // mark follows once all three fields are stored.
    data.value.bytes = m.key.items.release();
    w->markSignalled();
  }
  // Sent for an abandoned waitable too; a woken thread has to look at the signalled mark to know
  // whether a value came.
  data.condition.broadcast();
  data.condition.unlock();
  return true;
}

// ---- the data bridge ----------------------------------------------------------------

AurelDataBridge::AurelDataBridge() : Bridge(kChannel) {}
AurelDataBridge::~AurelDataBridge() {
  if (g_dataBridge == this) g_dataBridge = nullptr;
}

#undef AUREL_CASE_5_IN_REQ_N
#undef AUREL_CASE_5_IN_REQ_S
#undef AUREL_CASE_7_IN_MSG_N
#undef AUREL_CASE_7_IN_MSG_S
// Third setting of the helpers: now only channel 7 messages give cases, and the channel 5 rows
// vanish from the switch.
#define AUREL_CASE_5_IN_REQ_N(ch, code)
#define AUREL_CASE_5_IN_REQ_S(ch, code)
#define AUREL_CASE_7_IN_MSG_N(ch, code) AUREL_CASE_MESSAGE(ch, code)
#define AUREL_CASE_7_IN_MSG_S(ch, code) AUREL_CASE_MESSAGE(ch, code)
void AurelDataBridge::onMessageReceived(uint16_t type, hb::DataListReader& reader) {
  switch (type) {
    AUREL_BRIDGE_MESSAGES(AUREL_CASE)
    default: break;
  }
  unknownCode(false, type, "players/webkit/src/AurelDataBridgeHandler", 110, "defaultMessageHandler");
}

void AurelDataBridge::onRemoteDisconnect() {
  Platform::log(0, "bridge %d: the peer closed the bridge", kChannel);
}

// The data bridge takes no requests, so whichever code arrives is reported as unknown.
void AurelDataBridge::onRequestReceived(uint16_t type, hb::DataListReader&, hb::DataListWriter&) {
  unknownCode(true, type, "players/webkit/src/AurelDataBridgeHandler", 117, "defaultRequestHandler");
}

}  // namespace Aurel::Bridge
