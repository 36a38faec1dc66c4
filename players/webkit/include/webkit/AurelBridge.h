// The host's two bridges to the managed-code side: the page bridge
// (channel 5), which carries everything about pages, the platform client's
// services and the answers of waitable results, and the data bridge
// (channel 7), which carries the responses of network streams. Their codes
// and payloads are the rows of webkit/BridgeMessages.h; the page bridge's
// senders below are generated from them, one per outgoing code (rows with
// text twice: NUL-terminated strings, or strings with explicit counts; both
// give the same bytes, and a null pointer gives a null string).
//
// A sender builds the whole payload, then posts it; it returns true when
// the datagram was posted (for a request: when its reply came) and false
// otherwise, and logs nothing.
#pragma once

#include <cstdint>

#include "bridge/Bridge.h"
#include "bridge/DataList.h"
#include "webkit/BridgeMessages.h"
#include "webkit/BridgeValues.h"
#include "webkit/EngineSlots.h"
#include "platform/SharedArray.h"

namespace Aurel::Bridge {

// ---- sender parameters by field kind ------------------------------------------------
// NUL-terminated form.
#define AUREL_PARAM_u8(n) , uint8_t n
#define AUREL_PARAM_i16(n) , int16_t n
#define AUREL_PARAM_i32(n) , int32_t n
#define AUREL_PARAM_i64(n) , int64_t n
#define AUREL_PARAM_double(n) , double n
#define AUREL_PARAM_str8(n) , const char* n
#define AUREL_PARAM_str16(n) , const char16_t* n
#define AUREL_PARAM_bytes(n) , const uint8_t* n, int32_t n##Count
#define AUREL_PARAM_i32s(n) , const int32_t* n, int32_t n##Count
#define AUREL_PARAM_str8s(n) , const char* const* n, int32_t n##Count
#define AUREL_PARAM_str16s(n) , const char16_t* const* n, int32_t n##Count
#define AUREL_PARAM_rect(n) , const ::Aurel::Bridge::BridgeRect& n
#define AUREL_PARAM_count(n) , int32_t n
#define AUREL_PARAM_str16sN(n) , const char16_t* const* n
#define AUREL_PARAM_bytesN(n) , const uint8_t* n
#define AUREL_PARAM_i32sN(n) , const int32_t* n
#define AUREL_PARAM_zero(n)
#define AUREL_PARAM_request(n)
#define AUREL_PARAM_requestList(n)
// Counted form: texts with their lengths.
#define AUREL_CPARAM_str8(n) , const char* n, int32_t n##Length
#define AUREL_CPARAM_str16(n) , const char16_t* n, int32_t n##Length
#define AUREL_CPARAM_str8s(n) , const char* const* n, const int32_t* n##Lengths, int32_t n##Count
#define AUREL_CPARAM_str16s(n) , const char16_t* const* n, const int32_t* n##Lengths, int32_t n##Count
#define AUREL_CPARAM_str16sN(n) , const char16_t* const* n, const int32_t* n##Lengths
#define AUREL_CPARAM_u8 AUREL_PARAM_u8
#define AUREL_CPARAM_i16 AUREL_PARAM_i16
#define AUREL_CPARAM_i32 AUREL_PARAM_i32
#define AUREL_CPARAM_i64 AUREL_PARAM_i64
#define AUREL_CPARAM_double AUREL_PARAM_double
#define AUREL_CPARAM_bytes AUREL_PARAM_bytes
#define AUREL_CPARAM_i32s AUREL_PARAM_i32s
#define AUREL_CPARAM_rect AUREL_PARAM_rect
#define AUREL_CPARAM_count AUREL_PARAM_count
#define AUREL_CPARAM_bytesN AUREL_PARAM_bytesN
#define AUREL_CPARAM_i32sN AUREL_PARAM_i32sN
#define AUREL_CPARAM_zero AUREL_PARAM_zero
#define AUREL_CPARAM_request AUREL_PARAM_request
#define AUREL_CPARAM_requestList AUREL_PARAM_requestList

#define AUREL_PARAM_ONE(k, n) AUREL_PARAM_##k(n)
#define AUREL_PARAM_A(k, n) AUREL_PARAM_ONE AUREL_PP_EMPTY()(k, n) AUREL_PARAM_B
#define AUREL_PARAM_B(k, n) AUREL_PARAM_ONE AUREL_PP_EMPTY()(k, n) AUREL_PARAM_A
#define AUREL_PARAM_A_END
#define AUREL_PARAM_B_END
#define AUREL_CPARAM_ONE(k, n) AUREL_CPARAM_##k(n)
#define AUREL_CPARAM_A(k, n) AUREL_CPARAM_ONE AUREL_PP_EMPTY()(k, n) AUREL_CPARAM_B
#define AUREL_CPARAM_B(k, n) AUREL_CPARAM_ONE AUREL_PP_EMPTY()(k, n) AUREL_CPARAM_A
#define AUREL_CPARAM_A_END
#define AUREL_CPARAM_B_END
// The parameter list of a field sequence (a leading comma for trailing use).
#define AUREL_PARAMS(fields) AUREL_PP_CAT(AUREL_PARAM_A fields, _END)
#define AUREL_CPARAMS(fields) AUREL_PP_CAT(AUREL_CPARAM_A fields, _END)

// Declarations of a row's senders by its form: plain one, text two,
// prepared one taking the finished payload; requests are written by hand.
#define AUREL_SENDER_DECL(ch, dir, code, kind, form, name, fields, reply, answer) \
  AUREL_SENDER_DECL_##dir##_##kind##_##form(name, fields)
#define AUREL_SENDER_DECL_IN_MSG_N(name, fields)
#define AUREL_SENDER_DECL_IN_MSG_S(name, fields)
#define AUREL_SENDER_DECL_IN_MSG_R(name, fields)
#define AUREL_SENDER_DECL_IN_REQ_N(name, fields)
#define AUREL_SENDER_DECL_IN_REQ_S(name, fields)
#define AUREL_SENDER_DECL_OUT_REQ_N(name, fields)
#define AUREL_SENDER_DECL_OUT_REQ_S(name, fields)
#define AUREL_SENDER_DECL_IN_MSG_D(name, fields)
#define AUREL_SENDER_DECL_IN_REQ_D(name, fields)
#define AUREL_SENDER_DECL_OUT_REQ_D(name, fields)
#define AUREL_SENDER_DECL_OUT_MSG_N(name, fields) bool name(AUREL_PP_DROP_COMMA(AUREL_PARAMS(fields)));
#define AUREL_SENDER_DECL_OUT_MSG_S(name, fields)              \
  bool name(AUREL_PP_DROP_COMMA(AUREL_PARAMS(fields)));        \
  bool name(AUREL_PP_DROP_COMMA(AUREL_CPARAMS(fields)));
#define AUREL_SENDER_DECL_OUT_MSG_P(name, fields) bool name(halvern::bridge::DataListWriter& payload);

class AurelBridge : public halvern::bridge::Bridge {
 public:
  static constexpr int kChannel = 5;
  static constexpr uint64_t kBridgeId = 0x00000131203E0490ull;

  // The answer to an encryption-info query: the result, the key bytes
  // (new[]; their owner frees them) and their count.
  struct UtilGetEncryptionInfo_out {
    int32_t result = 0;
    uint8_t* bytes = nullptr;
    int32_t count = 0;
  };
  // The answer to a file choice: the result, the chosen names as a shared
  // array of engine strings, and their number.
  struct ChooseFilesResult {
    int32_t result = 0;
    Platform::SharedArray<WebKit::EngineString> names;
    int32_t count = 0;
  };

  AurelBridge();
  ~AurelBridge() override;

  void onMessageReceived(uint16_t type, halvern::bridge::DataListReader& reader) override;
  void onRequestReceived(uint16_t type, halvern::bridge::DataListReader& reader,
                         halvern::bridge::DataListWriter& writer) override;
  uint64_t getBridgeId() override { return kBridgeId; }
  void onRemoteDisconnect() override;

  // Before connecting: the worker's filter takes the asynchronous
  // encryption-info answers (0x102) off the main thread's path.
  void installReplyFilter();
  static bool encryptionInfoReturnFilter(halvern::bridge::BridgeDatagram* datagram, void* bridge);

  // Before a nested event loop starts: key, touch and 0x928 requests in
  // progress are answered now with the byte 1.
  void answerPendingRequests();
  static int isMouseMoveCode(uint16_t type) { return type == 0x400 ? 1 : 0; }

  // Sees each message a sender builds, before it is posted; when the tap
  // returns true the message counts as posted and is not sent (tests and
  // tools).
  using Tap = bool (*)(void* context, uint16_t code, const halvern::bridge::DataListWriter& payload);
  void setTap(Tap tap, void* context) {
    tap_ = tap;
    tapContext_ = context;
  }

  // ---- senders ----------------------------------------------------------------------
  AUREL_BRIDGE_MESSAGES(AUREL_SENDER_DECL)

  // 0x100: blocks until the worker hands the reply over (no modal loop, no
  // owner); fills `result` and returns true, or returns false leaving it.
  bool jvmUtilGetEncryptionInfo(const char16_t* path, UtilGetEncryptionInfo_out* result);
  bool jvmUtilGetEncryptionInfo(const char16_t* path, int32_t pathLength, UtilGetEncryptionInfo_out* result);
  // 0xd09: a modal wait owned by the player id `owner` (disposing that page
  // ends it with failure); the reply's i64 goes to `result`.
  bool jvmRequest0xd09(int32_t peerPageId, int32_t value, uint32_t owner, int64_t* result);

 private:
  bool post(uint16_t code, halvern::bridge::DataListWriter& writer);
  Tap tap_ = nullptr;
  void* tapContext_ = nullptr;
};

class AurelDataBridge : public halvern::bridge::Bridge {
 public:
  static constexpr int kChannel = 7;
  static constexpr uint64_t kBridgeId = 0x000001311FF74F01ull;

  AurelDataBridge();
  ~AurelDataBridge() override;
  void onMessageReceived(uint16_t type, halvern::bridge::DataListReader& reader) override;
  void onRequestReceived(uint16_t type, halvern::bridge::DataListReader& reader,
                         halvern::bridge::DataListWriter& writer) override;
  uint64_t getBridgeId() override { return kBridgeId; }
  void onRemoteDisconnect() override;
};

// The process's bridges (null until set): the page bridge every sender
// posts through, and the data bridge.
AurelBridge* pageBridge();
AurelDataBridge* dataBridge();
void setBridges(AurelBridge* page, AurelDataBridge* data);

// The protocol trace: every datagram of both bridges by name and fields,
// logged at level 3 while the bridge log level (set by the managed-code
// side) is 3 or more.
bool protocolTraceOn();

}  // namespace Aurel::Bridge
