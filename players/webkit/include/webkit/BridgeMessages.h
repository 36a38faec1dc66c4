// The page bridge's and the data bridge's messages, written once as data.
//
//   X(channel, direction, code, kind, form, name, fields, reply, answer)
//
// channel    5 (page bridge) or 7 (data bridge)
// direction  IN (from the managed-code side to the host) or OUT
// kind       MSG (one-way) or REQ (a request; `reply` lists its reply)
// form       N  plain fields, no text
//            S  plain fields with text: an OUT row has two senders, one
//               with NUL-terminated strings, one with explicit counts
//            P  OUT: the caller prepares the whole payload (the fields
//               say what it holds)
//            R  IN: the action reads the rest of the payload itself
//               after the listed fields
//            D  the DOM bridge reads and writes the payload itself (the
//               fields say what it holds; what follows them is a
//               request's rest); nothing is generated for the row
// name       OUT: the sender, an operation of the page bridge;
//            IN: the handler, as traces and scenarios name it
// fields     the payload in order, a sequence of (kind, name):
//              u8 i16 i32 i64 double str8 str16 bytes rect
//              u16 u32  unsigned (DOM types and identifiers)
//              i32s str8s str16s  arrays (i32 count, -1 for none)
//              count              no bytes: the one element count that the
//                                 arrays marked N below share
//              i32sN str16sN bytesN  arrays written with that count
//              zero               an i32 0 in the place of the page id
//              request requestList  a network request in its simple or
//                                 list-body form (prepared by the caller)
// answer     the code of the message that answers this one (0: none)
//
// Everything else is generated from these rows: the host's decoders and
// senders, the peer's codec, the protocol trace and the coverage test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// clang-format off
#define AUREL_BRIDGE_MESSAGES(X) \
  /* ---- page bridge, host to peer ---------------------------------------------------- */ \
  X(5, OUT, 0x100, REQ, S, jvmUtilGetEncryptionInfo, (zero, page)(str16, path), (i32, result)(bytes, key), 0) \
  X(5, OUT, 0x101, MSG, S, jvmUtilAsyncGetEncryptionInfo, (zero, page)(i32, waitableHandle)(str16, path), , 0x102) \
  X(5, OUT, 0x20a, MSG, N, jvmMessage0x20a, (i32, peerPageId)(i32, version1)(i32, version2), , 0) \
  X(5, OUT, 0x20b, MSG, N, jvmMessage0x20b, (i32, peerPageId)(i32, a)(i32, b), , 0) \
  X(5, OUT, 0x20c, MSG, N, jvmMessage0x20c, (i32, peerPageId)(rect, rect)(i32, positionX)(i32, positionY), , 0) \
  X(5, OUT, 0x300, MSG, S, jvmMessage0x300, (i32, peerPageId)(str16, text), , 0) \
  X(5, OUT, 0x301, MSG, N, jvmMessage0x301, (i32, peerPageId), , 0) \
  X(5, OUT, 0x303, MSG, S, jvmMessage0x303, (i32, peerPageId)(str8, a)(str8, b)(str8, c), , 0) \
  X(5, OUT, 0x305, MSG, P, jvmMessage0x305, (i32, peerPageId)(u8, flag)(str16, text)(request, request), , 0) \
  X(5, OUT, 0x306, MSG, P, jvmMessage0x306, (i32, peerPageId)(u8, flag)(str16, text)(requestList, request), , 0) \
  X(5, OUT, 0x308, MSG, S, jvmMessage0x308, (i32, peerPageId)(i32, waitableHandle)(i32, value)(str8, a)(str8, b), , 0x309) \
  X(5, OUT, 0x30a, MSG, S, jvmMessage0x30a, (i32, peerPageId)(str16s, texts), , 0) \
  X(5, OUT, 0x30b, MSG, N, jvmMessage0x30b, (i32, peerPageId), , 0) \
  X(5, OUT, 0x30c, MSG, S, jvmMessage0x30c, (i32, peerPageId)(str8, text), , 0) \
  X(5, OUT, 0x30e, MSG, S, jvmMessage0x30e, (i32, peerPageId)(str8, a)(str8, b), , 0) \
  X(5, OUT, 0x500, MSG, N, jvmMessage0x500, (i32, peerPageId), , 0) \
  X(5, OUT, 0x501, MSG, S, jvmMessage0x501, (i32, peerPageId)(str16, a)(str16, b)(str16, c), , 0) \
  X(5, OUT, 0x502, MSG, S, jvmMessage0x502, (i32, peerPageId)(str16, a)(str16, b)(str16, c), , 0) \
  X(5, OUT, 0x503, MSG, N, jvmMessage0x503, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0x504, MSG, N, jvmMessage0x504, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0x505, MSG, S, jvmMessage0x505, (i32, peerPageId)(str16, a)(str16, b), , 0) \
  X(5, OUT, 0x506, MSG, N, jvmMessage0x506, (i32, peerPageId), , 0) \
  X(5, OUT, 0x507, MSG, N, jvmMessage0x507, (i32, peerPageId), , 0) \
  X(5, OUT, 0x508, MSG, S, jvmMessage0x508, (i32, peerPageId)(str16, a)(str16, b), , 0) \
  X(5, OUT, 0x601, MSG, N, jvmMessage0x601, (i32, peerPageId), , 0) \
  X(5, OUT, 0x70c, MSG, S, jvmMessage0x70c, (i32, peerPageId)(str8, resourceList), , 0) \
  X(5, OUT, 0x70e, MSG, S, jvmMessage0x70e, (i32, peerPageId)(i32, id)(str8, body), , 0) \
  X(5, OUT, 0x711, MSG, S, jvmMessage0x711, (i32, peerPageId)(i32, id)(str8, url), , 0) \
  X(5, OUT, 0x712, MSG, S, jvmMessage0x712, (i32, peerPageId)(i32, value)(str8, text), , 0) \
  X(5, OUT, 0x713, MSG, S, jvmMessage0x713, (i32, peerPageId)(str16, a)(str16, b), , 0) \
  X(5, OUT, 0x714, MSG, S, jvmMessage0x714, (i32, peerPageId)(str16, a)(str16, b)(i32, value), , 0) \
  X(5, OUT, 0x715, MSG, S, jvmMessage0x715, (i32, peerPageId)(str16, text), , 0) \
  X(5, OUT, 0x716, MSG, N, jvmMessage0x716, (i32, peerPageId), , 0) \
  X(5, OUT, 0x800, MSG, N, jvmReportOutOfMemory, (zero, page)(i32, oomIdentifier), , 0) \
  X(5, OUT, 0x801, MSG, N, jvmLowMemoryNotice, (zero, page), , 0) \
  X(5, OUT, 0x803, MSG, N, jvmScheduleCallOnMainThread, (zero, page)(i32, callHandle), , 0x804) \
  X(5, OUT, 0x806, MSG, S, jvmLogEvent, (zero, page)(i32, level)(str8, text), , 0) \
  X(5, OUT, 0x900, MSG, N, jvmMessage0x900, (i32, peerPageId)(i32, a)(i32, b), , 0) \
  X(5, OUT, 0x902, MSG, N, jvmMessage0x902, (i32, peerPageId)(u8, flag), , 0) \
  X(5, OUT, 0x903, MSG, S, jvmMessage0x903, (i32, peerPageId)(str16, text), , 0) \
  X(5, OUT, 0x904, MSG, S, jvmMessage0x904, (i32, peerPageId)(i32, a)(str8, text)(i32, b)(i32, c), , 0) \
  X(5, OUT, 0x905, MSG, N, jvmMessage0x905, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d)(i32, e)(i32, f), , 0) \
  X(5, OUT, 0x906, MSG, N, jvmMessage0x906, (i32, peerPageId), , 0) \
  X(5, OUT, 0x907, MSG, S, jvmMessage0x907, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d)(str16, text), , 0) \
  X(5, OUT, 0x909, MSG, S, jvmMessage0x909, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d)(str16, text), , 0) \
  X(5, OUT, 0x90a, MSG, N, jvmMessage0x90a, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0x90b, MSG, N, jvmMessage0x90b, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d), , 0) \
  X(5, OUT, 0x910, MSG, S, jvmMessage0x910, (i32, peerPageId)(str16, selectedText), , 0) \
  X(5, OUT, 0x913, MSG, N, jvmMessage0x913, (i32, peerPageId)(u8, a)(u8, b)(u8, c)(double, scale), , 0) \
  X(5, OUT, 0x91b, MSG, S, jvmMessage0x91b, (i32, peerPageId)(i32, readHandle)(str8, a)(str8, b), , 0) \
  X(5, OUT, 0x91f, MSG, S, jvmMessage0x91f, (i32, peerPageId)(u8, flag)(count, count)(str16sN, texts)(bytesN, a)(i32sN, b)(bytesN, c), , 0) \
  X(5, OUT, 0x920, MSG, S, jvmMessage0x920, (i32, peerPageId)(i32, value)(str16, a)(str16, b)(str16, c)(i64, value64), , 0) \
  X(5, OUT, 0x925, MSG, N, jvmMessage0x925, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d)(i32, e)(i32, f)(i32, g)(i32, h), , 0) \
  X(5, OUT, 0x927, MSG, N, jvmMessage0x927, (i32, peerPageId)(i32, result), , 0) \
  X(5, OUT, 0x929, MSG, S, jvmMessage0x929, (i32, peerPageId)(str16, text), , 0) \
  X(5, OUT, 0x92b, MSG, N, jvmMessage0x92b, (i32, peerPageId)(rect, a)(rect, b), , 0) \
  X(5, OUT, 0x932, MSG, N, jvmMessage0x932, (i32, peerPageId)(u8, found), , 0) \
  X(5, OUT, 0x933, MSG, N, jvmMessage0x933, (i32, peerPageId)(u8, flag), , 0) \
  X(5, OUT, 0x93b, MSG, N, jvmMessage0x93b, (i32, peerPageId)(rect, rect), , 0) \
  X(5, OUT, 0x93d, MSG, S, jvmMessage0x93d, (i32, peerPageId)(str16, text), , 0) \
  X(5, OUT, 0x93f, MSG, N, jvmMessage0x93f, (i32, peerPageId), , 0) \
  X(5, OUT, 0xa00, MSG, N, jvmMessage0xa00, (i32, peerPageId)(i32, waitableHandle)(i32, a)(i32, b)(i32, c)(i32, d)(i32, e), , 0xa01) \
  X(5, OUT, 0xa02, MSG, N, jvmMessage0xa02, (i32, peerPageId), , 0) \
  X(5, OUT, 0xa03, MSG, S, jvmMessage0xa03, (i32, peerPageId)(i32, waitableHandle)(str16, text)(str8, text8), , 0xa04) \
  X(5, OUT, 0xa05, MSG, S, jvmMessage0xa05, (i32, peerPageId)(i32, waitableHandle)(str16, text)(str8, text8), , 0xa06) \
  X(5, OUT, 0xa07, MSG, S, jvmMessage0xa07, (i32, peerPageId)(i32, waitableHandle)(str16, a)(str16, b)(str8, c), , 0xa08) \
  X(5, OUT, 0xa09, MSG, N, jvmMessage0xa09, (i32, peerPageId)(i32, waitableHandle), , 0xa0a) \
  X(5, OUT, 0xa0b, MSG, S, jvmGetCookieString, (i32, peerPageId)(i32, waitableHandle)(str8, url), , 0xa0c) \
  X(5, OUT, 0xa0d, MSG, S, jvmSetCookieString, (i32, peerPageId)(str8, url)(str8, cookie), , 0) \
  X(5, OUT, 0xa0e, MSG, S, jvmMessage0xa0e, (i32, peerPageId)(i32, waitableHandle)(u8, flag)(str16, text)(str16s, names), , 0xa0f) \
  X(5, OUT, 0xb00, MSG, N, jvmMessage0xb00, (i32, peerPageId)(i32, a)(i32, b), , 0) \
  X(5, OUT, 0xb02, MSG, S, jvmMessage0xb02, (i32, peerPageId)(count, count)(str16sN, a)(str16sN, b)(str16sN, c)(i32sN, values), , 0) \
  X(5, OUT, 0xc00, MSG, N, jvmCreateGeoTracker, (i32, peerPageId)(i32, trackerHandle)(u8, accuracy)(i32, timeout)(i32, maximumAge), , 0xc01) \
  X(5, OUT, 0xc02, MSG, N, jvmDestroyGeoTracker, (i32, peerPageId)(i32, peerTrackerId), , 0) \
  X(5, OUT, 0xc04, MSG, N, jvmSuspendGeoTracker, (i32, peerPageId)(i32, peerTrackerId), , 0) \
  X(5, OUT, 0xc05, MSG, N, jvmResumeGeoTracker, (i32, peerPageId)(i32, peerTrackerId), , 0) \
  X(5, OUT, 0xc08, MSG, S, jvmMessage0xc08, (i32, peerPageId)(i32, trackerHandle)(str8, text), , 0xc09) \
  X(5, OUT, 0xd00, MSG, S, jvmMessage0xd00, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(count, count)(str16sN, x)(str16sN, y)(str8, text), , 0) \
  X(5, OUT, 0xd02, MSG, N, jvmMessage0xd02, (i32, peerPageId)(i32, a)(i32, b)(i32, c)(i32, d)(i32, e), , 0) \
  X(5, OUT, 0xd03, MSG, N, jvmMessage0xd03, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0xd05, MSG, N, jvmMessage0xd05, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0xd06, MSG, N, jvmMessage0xd06, (i32, peerPageId)(i32, value), , 0) \
  X(5, OUT, 0xd09, REQ, N, jvmRequest0xd09, (i32, peerPageId)(i32, value), (i64, value), 0) \
  X(5, OUT, 0xd0a, MSG, N, jvmMessage0xd0a, (i32, peerPageId)(i32, a)(i64, b), , 0) \
  X(5, OUT, 0xd0b, MSG, N, jvmMessage0xd0b, (i32, peerPageId)(i32, a)(i32, b), , 0) \
  X(5, OUT, 0xd0c, MSG, N, jvmMessage0xd0c, (i32, peerPageId)(i32, a)(u8, b), , 0) \
  X(5, OUT, 0xe01, MSG, N, jvmMessage0xe01, (i32, peerPageId)(i32, readHandle)(bytes, chunk), , 0) \
  X(5, OUT, 0xe03, MSG, N, jvmMessage0xe03, (i32, peerPageId)(i32, readHandle)(u8, failed), , 0) \
  X(5, OUT, 0xf00, MSG, P, jvmMessage0xf00, (i32, peerPageId)(i32, streamHandle)(request, request), , 0) \
  X(5, OUT, 0xf01, MSG, P, jvmMessage0xf01, (i32, peerPageId)(i32, streamHandle)(requestList, request), , 0) \
  X(5, OUT, 0xf02, MSG, N, jvmMessage0xf02, (i32, peerPageId)(i32, streamHandle), , 0) \
  X(5, OUT, 0x1001, MSG, S, jvmMessage0x1001, (i32, peerPageId)(i32, waitableHandle)(str16, text)(i64, a)(i64, b)(i64, c), , 0x1002) \
  /* ---- page bridge, peer to host: page commands and input --------------------------- */ \
  X(5, IN, 0x102, MSG, N, utilAsyncGetEncryptionInfoReturnHandler, (i32, waitableHandle)(i32, result)(bytes, key), , 0) \
  X(5, IN, 0x200, REQ, S, playerCmdCreateHandler, (i32, peerPageId)(str8, name)(i32, width)(i32, height), (i32, playerId)(i32, canvasOffset)(str8, semaphoreName), 0) \
  X(5, IN, 0x201, MSG, N, playerCmdDisposeHandler, (i32, playerId), , 0) \
  X(5, IN, 0x202, MSG, S, playerCmdLoadHandler, (i32, playerId)(str8, url)(str8, text)(u8, flag), , 0) \
  X(5, IN, 0x203, MSG, S, playerCmdLoadExtendedHandler, (i32, playerId)(str8, a)(str8, b)(str8, c)(i32, value)(bytes, data)(str8s, list), , 0) \
  X(5, IN, 0x204, MSG, S, playerCmdLoadForBFHandler, (i32, playerId)(str8, a)(str8, b)(bytes, data)(str8s, list), , 0) \
  X(5, IN, 0x205, MSG, N, playerCmdStopLoadingHandler, (i32, playerId), , 0) \
  X(5, IN, 0x206, MSG, R, playerCmdUpdateSettingsHandler, (i32, playerId), , 0) \
  X(5, IN, 0x209, MSG, N, playerCmdGetVersionHandler, (i32, playerId), , 0x20a) \
  X(5, IN, 0x20d, MSG, N, playerCmdOnDisplayHandler, (i32, playerId), , 0) \
  X(5, IN, 0x20e, MSG, N, playerCmdOnUndisplayHandler, (i32, playerId), , 0) \
  X(5, IN, 0x20f, MSG, N, playerCmdOnFocusHandler, (i32, playerId), , 0) \
  X(5, IN, 0x210, MSG, N, playerCmdOnUnfocusHandler, (i32, playerId), , 0) \
  X(5, IN, 0x211, MSG, R, playerCmdUpdateDeviceInfoHandler, , , 0) \
  X(5, IN, 0x302, MSG, S, browserCmdClearStoredDataHandler, (str8, storageName)(i32, flags), , 0) \
  X(5, IN, 0x304, MSG, R, playerCmd0x304Handler, (i32, playerId), , 0) \
  X(5, IN, 0x307, MSG, N, browserCmdSetOnlineStatusHandler, (u8, online), , 0) \
  X(5, IN, 0x309, MSG, S, jvmReturn0x308Handler, (i32, waitableHandle)(str16, text), , 0) \
  X(5, IN, 0x30d, MSG, N, browserCmdStorageMediumHandler, (i32, medium)(i32, state), , 0) \
  X(5, IN, 0x400, MSG, N, playerCmdMouseMoveHandler, (i32, playerId)(i32, x)(i32, y)(i32, a)(i32, b), , 0) \
  X(5, IN, 0x401, MSG, N, playerCmdMousePressedHandler, (i32, playerId)(i32, x)(i32, y)(i32, a)(i32, b), , 0) \
  X(5, IN, 0x402, MSG, N, playerCmdMouseReleasedHandler, (i32, playerId)(i32, x)(i32, y)(i32, a)(i32, b), , 0) \
  X(5, IN, 0x403, MSG, N, playerCmdNavigationMoveHandler, (i32, playerId)(i32, character)(i32, shift)(i32, alt), , 0) \
  X(5, IN, 0x404, REQ, N, playerCmdKeyEventHandler, (i32, playerId)(i32, eventType)(i32, character)(i32, flag), (u8, handled), 0) \
  X(5, IN, 0x405, MSG, N, playerCmdKeyEventMessageHandler, (i32, playerId)(i32, eventType)(i32, character)(i32, flag), , 0) \
  X(5, IN, 0x406, REQ, N, playerCmdTouchEventHandler, (i32, playerId)(i16, type1)(i16, x1)(i16, y1)(i16, positionX)(i16, positionY)(i16, type2)(i16, x2)(i16, y2)(i16, extra1)(i16, extra2), (u8, handled), 0) \
  X(5, IN, 0x407, MSG, N, playerCmdTouchCancelHandler, (i32, playerId), , 0) \
  X(5, IN, 0x408, MSG, N, playerCmdMouseAbortedHandler, (i32, playerId), , 0) \
  X(5, IN, 0x409, MSG, N, playerCmdInputLocaleHandler, (i32, playerId)(u8, locale), , 0) \
  X(5, IN, 0x40a, MSG, N, playerCmdTouchCancelClearFocusHandler, (i32, playerId), , 0) \
  X(5, IN, 0x600, MSG, N, playerCmdUseFixedLayoutHandler, (i32, playerId), , 0) \
  X(5, IN, 0x700, MSG, N, debuggerCmdAttachHandler, (i32, playerId), , 0) \
  X(5, IN, 0x701, MSG, N, debuggerCmdDetachHandler, (i32, playerId), , 0) \
  X(5, IN, 0x702, MSG, N, debuggerCmdFilteringOffHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x703, MSG, N, debuggerCmd0x703Handler, (i32, playerId)(u8, value), , 0) \
  X(5, IN, 0x704, MSG, S, debuggerCmd0x704Handler, (i32, playerId)(str16, text)(i32, value), , 0) \
  X(5, IN, 0x705, MSG, S, debuggerCmd0x705Handler, (i32, playerId)(str16, text)(i32, value), , 0) \
  X(5, IN, 0x706, MSG, N, debuggerCmd0x706Handler, (i32, playerId), , 0) \
  X(5, IN, 0x707, MSG, N, debuggerCmd0x707Handler, (i32, playerId), , 0) \
  X(5, IN, 0x708, MSG, N, debuggerCmd0x708Handler, (i32, playerId), , 0) \
  X(5, IN, 0x709, MSG, N, debuggerCmd0x709Handler, (i32, playerId), , 0) \
  X(5, IN, 0x70a, MSG, N, debuggerCmd0x70aHandler, (i32, playerId), , 0) \
  X(5, IN, 0x70b, MSG, N, debuggerCmdResourceListHandler, (i32, playerId), , 0x70c) \
  X(5, IN, 0x70d, MSG, N, debuggerCmd0x70dHandler, (i32, a)(i32, b), , 0) \
  X(5, IN, 0x70f, MSG, S, debuggerCmd0x70fHandler, (i32, playerId)(str8, a)(str8, b), , 0) \
  X(5, IN, 0x710, MSG, S, debuggerCmdReplaceResourceHandler, (i32, playerId)(i32, id)(str8, text), , 0) \
  /* ---- page bridge, peer to host: client, view, answers and services --------------- */ \
  X(5, IN, 0x802, MSG, N, browserCmdLowMemoryNoticesHandler, (u8, enable), , 0) \
  X(5, IN, 0x804, MSG, N, jvmReturnMainThreadCallHandler, (i32, callHandle), , 0) \
  X(5, IN, 0x805, MSG, N, browserCmdLowMemoryNoticeByteHandler, (u8, enable), , 0) \
  X(5, IN, 0x807, MSG, S, browserCmdSetAwakeHandler, (str8, name)(u8, value), , 0) \
  X(5, IN, 0x808, MSG, S, browserCmdSetActiveHandler, (str8, name)(u8, value), , 0) \
  X(5, IN, 0x901, MSG, N, playerCmdViewportChangedHandler, (i32, playerId)(i32, x)(i32, y)(i32, width)(i32, height)(u8, flag), , 0x902) \
  X(5, IN, 0x908, MSG, N, playerCmd0x908Handler, (i32, playerId)(i32, a)(i32, b)(i32, c)(i32, d), , 0) \
  X(5, IN, 0x90c, MSG, N, playerCmdInputCaretHandler, (i32, playerId)(i32, a)(i32, b)(i32, c), , 0) \
  X(5, IN, 0x90d, MSG, N, playerCmd0x90dHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x90e, MSG, N, playerCmd0x90eHandler, (i32, playerId)(u8, flag), , 0) \
  X(5, IN, 0x90f, MSG, N, playerCmdSelectionCopyHandler, (i32, playerId), , 0x910) \
  X(5, IN, 0x911, MSG, N, playerCmdSelectionCancelledHandler, (i32, playerId), , 0) \
  X(5, IN, 0x912, MSG, N, playerCmdZoomHandler, (i32, playerId)(i32, x)(i32, y)(double, factor)(u8, finished), , 0) \
  X(5, IN, 0x914, MSG, N, playerCmdBlockZoomHandler, (i32, playerId)(i32, x)(i32, y), , 0) \
  X(5, IN, 0x917, REQ, N, playerCmdScreenRotatedHandler, (i32, playerId)(i32, width)(i32, height)(i32, a)(i32, b)(i32, c)(i32, d)(i32, e)(i32, f), , 0) \
  X(5, IN, 0x919, MSG, N, playerCmdScreenOrientationHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x91a, MSG, N, playerCmdPendingReadHandler, (i32, playerId), , 0x91b) \
  X(5, IN, 0x91c, MSG, N, playerCmd0x91cHandler, (i32, playerId), , 0) \
  X(5, IN, 0x91d, MSG, N, playerCmd0x91dHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x91e, MSG, N, playerCmd0x91eHandler, (i32, playerId)(bytes, data), , 0) \
  X(5, IN, 0x921, MSG, S, playerCmd0x921Handler, (i32, playerId)(str8, text), , 0) \
  X(5, IN, 0x922, MSG, N, playerCmdZoomToFitWidthHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x923, MSG, N, playerCmdSelectAtPointHandler, (i32, playerId)(i32, x)(i32, y), , 0) \
  X(5, IN, 0x924, MSG, N, playerCmd0x924Handler, (i32, playerId)(i32, x1)(i32, y1)(i32, x2)(i32, y2), , 0) \
  X(5, IN, 0x926, MSG, R, playerCmdAttributedTextHandler, (i32, playerId), , 0x927) \
  X(5, IN, 0x928, REQ, N, playerCmd0x928Handler, (i32, playerId)(i32, selector)(i32, value), (u8, result), 0) \
  X(5, IN, 0x92a, MSG, N, playerCmdCaretLocationHandler, (i32, playerId)(i32, a)(i32, b), , 0x92b) \
  X(5, IN, 0x92c, REQ, S, playerCmd0x92cHandler, (i32, playerId), (i32s, numbers)(str16s, texts), 0) \
  X(5, IN, 0x92e, MSG, N, playerCmdVirtualViewportHandler, (i32, playerId)(i32, width)(i32, height), , 0) \
  X(5, IN, 0x92f, MSG, N, playerCmdResetViewportHandler, (i32, playerId)(u8, flag), , 0) \
  X(5, IN, 0x930, MSG, N, playerCmdClickZoomHandler, (i32, playerId)(i32, x)(i32, y), , 0) \
  X(5, IN, 0x931, MSG, S, playerCmdFindHandler, (i32, playerId)(str16, text), , 0x932) \
  X(5, IN, 0x934, MSG, N, playerCmdPlatformScreenSizeHandler, (i32, playerId)(i32, width)(i32, height), , 0) \
  X(5, IN, 0x935, MSG, N, playerCmdDefaultLayoutSizeHandler, (i32, playerId)(i32, width)(i32, height), , 0) \
  X(5, IN, 0x936, MSG, N, playerCmd0x936Handler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x937, MSG, N, playerCmd0x937Handler, (i32, playerId), , 0) \
  X(5, IN, 0x938, MSG, N, playerCmdApplicationViewSizeHandler, (i32, playerId)(i32, width)(i32, height), , 0) \
  X(5, IN, 0x939, MSG, N, playerCmd0x939Handler, (i32, playerId), , 0) \
  X(5, IN, 0x93a, MSG, N, playerCmd0x93aHandler, (i32, playerId), , 0) \
  X(5, IN, 0x93c, MSG, N, playerCmd0x93cHandler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0x93e, MSG, S, playerCmd0x93eHandler, (i32, playerId)(str8, text), , 0) \
  X(5, IN, 0xa01, MSG, N, jvmReturn0xa00Handler, (i32, waitableHandle)(i32, playerId), , 0) \
  X(5, IN, 0xa04, MSG, N, jvmReturn0xa03Handler, (i32, waitableHandle), , 0) \
  X(5, IN, 0xa06, MSG, N, jvmReturn0xa05Handler, (i32, waitableHandle)(u8, answer), , 0) \
  X(5, IN, 0xa08, MSG, S, jvmReturn0xa07Handler, (i32, waitableHandle)(u8, present)(str16, text), , 0) \
  X(5, IN, 0xa0a, MSG, N, jvmReturn0xa09Handler, (i32, waitableHandle)(u8, answer), , 0) \
  X(5, IN, 0xa0c, MSG, S, jvmReturnCookieStringHandler, (i32, waitableHandle)(str8, cookie), , 0) \
  X(5, IN, 0xa0f, MSG, S, jvmReturnChooseFilesHandler, (i32, waitableHandle)(u8, result)(str16s, names), , 0) \
  X(5, IN, 0xb01, MSG, N, playerCmdCollectEntriesHandler, (i32, playerId), , 0xb02) \
  X(5, IN, 0xb03, MSG, N, playerCmd0xb03Handler, (i32, playerId)(i32s, values), , 0) \
  X(5, IN, 0xc01, MSG, N, geoCmdTrackerCreatedHandler, (i32, trackerHandle)(i32, peerTrackerId), , 0) \
  X(5, IN, 0xc03, MSG, N, geoCmdTrackerStoppedHandler, (i32, trackerHandle), , 0) \
  X(5, IN, 0xc06, MSG, S, geoCmdErrorHandler, (i32, trackerHandle)(str8, text), , 0) \
  X(5, IN, 0xc07, MSG, N, geoCmdLocationHandler, (i32, trackerHandle)(double, a)(double, b)(double, c)(double, d)(double, e)(double, f), , 0) \
  X(5, IN, 0xc09, MSG, N, geoCmdPermissionHandler, (i32, trackerHandle)(u8, answer), , 0) \
  X(5, IN, 0xd01, MSG, S, browserCmd0xd01Handler, (str8s, texts), , 0) \
  X(5, IN, 0xd04, MSG, N, browserCmd0xd04Handler, (i32, a)(u8, b)(i32, c), , 0) \
  X(5, IN, 0xd07, MSG, N, playerCmd0xd07Handler, (i32, playerId)(i32, value), , 0) \
  X(5, IN, 0xd08, MSG, N, playerCmd0xd08Handler, (i32, playerId), , 0) \
  X(5, IN, 0xd0d, MSG, N, playerCmd0xd0dHandler, (i32, playerId)(i32, a)(i32, b), , 0) \
  X(5, IN, 0xd0e, MSG, N, playerCmd0xd0eHandler, (i32, playerId)(i32, a)(i32, b), , 0) \
  X(5, IN, 0xd0f, MSG, N, playerCmd0xd0fHandler, (i32, playerId)(i32, value)(i64, milliseconds), , 0) \
  X(5, IN, 0xe00, MSG, N, streamCmdReadHandler, (i32, readHandle), , 0xe01) \
  X(5, IN, 0xe02, MSG, N, streamCmdReadMoreHandler, (i32, readHandle)(u8, more), , 0xe01) \
  X(5, IN, 0xe04, MSG, N, streamCmdReadEndHandler, (i32, readHandle), , 0) \
  X(5, IN, 0x1000, MSG, N, playerCmdStorageQuotaHandler, (i32, playerId)(i64, totalQuota)(i64, defaultQuota), , 0) \
  X(5, IN, 0x1002, MSG, N, jvmReturn0x1001Handler, (i32, waitableHandle)(i64, value), , 0) \
  X(5, IN, 0x1003, REQ, S, RequestLocalStoragePathHandler, (str8, name), (str8, path), 0) \
  X(5, IN, 0x1004, REQ, S, RequestAppCachePathHandler, (str8, name), (str8, path), 0) \
  X(5, IN, 0x1005, REQ, S, RequestDatabasePathHandler, (str8, name), (str8, path), 0) \
  /* ---- page bridge: the DOM bridge's control requests and notices ---------------- */ \
  X(5, IN, 0x8000, REQ, D, DOM_GET_DOCUMENT, (i32, playerId), (u32, document)(u16, documentType), 0) \
  X(5, IN, 0x8001, MSG, D, DOM_RELEASE_OBJECTS, (i32s, identifiers), , 0) \
  X(5, OUT, 0x8002, MSG, N, domObjectsReleased, (zero, page)(i32s, identifiers), , 0) \
  X(5, OUT, 0x8003, MSG, P, domDocumentCreated, (i32, peerPageId)(u8, frameFlag)(u32, document)(u16, documentType)(i32, scriptContext)(i32, windowObject), , 0) \
  X(5, OUT, 0x8004, MSG, N, domWindowCleared, (i32, peerPageId)(i32, windowObject), , 0) \
  X(5, IN, 0x8005, REQ, D, DOM_NODE_AT_POINT, (i32, playerId)(i32, x)(i32, y), (u8, found)(u32, node)(u16, nodeType), 0) \
  X(5, IN, 0x8006, REQ, D, DOM_NODE_RECT, (i32, playerId)(u32, objectId), (u8, found)(rect, rect), 0) \
  X(5, IN, 0x8007, REQ, D, DOM_FIELD_INPUT_REQUEST, (i32, playerId)(u32, objectId)(u8, flag), (u8, result), 0) \
  X(5, IN, 0x8008, REQ, D, DOM_ELEMENT_FLAG_REQUEST, (i32, playerId)(u32, objectId)(u8, flag), (u8, result), 0) \
  X(5, IN, 0x8009, REQ, D, DOM_ELEMENT_REQUEST, (i32, playerId)(u32, objectId), (u8, result), 0) \
  /* ---- page bridge: the script bridge (replies and rests are script values) --------- */ \
  X(5, IN, 0x8080, REQ, D, SCRIPT_GET_CONTEXT, (i32, playerId), (i32, scriptContext)(i32, windowObject), 0) \
  X(5, IN, 0x8081, REQ, D, SCRIPT_SET_VALUE_AT_PATH, (i32, scriptContext)(u32, root)(str16, path), , 0) \
  X(5, IN, 0x8082, REQ, D, SCRIPT_EVALUATE, (i32, scriptContext)(str16, script), , 0) \
  X(5, IN, 0x8083, REQ, D, SCRIPT_GET_PROTOTYPE, (i32, scriptContext)(u32, object), , 0) \
  X(5, IN, 0x8084, REQ, D, SCRIPT_GET_PROPERTY_NAMES, (i32, scriptContext)(u32, object), , 0) \
  X(5, IN, 0x8085, REQ, D, SCRIPT_GET_PROPERTY, (i32, scriptContext)(u32, object)(str16, name), , 0) \
  X(5, IN, 0x8086, REQ, D, SCRIPT_SET_PROPERTY, (i32, scriptContext)(u32, object)(str16, name), , 0) \
  X(5, IN, 0x8087, REQ, D, SCRIPT_GET_LENGTH, (i32, scriptContext)(u32, object), , 0) \
  X(5, IN, 0x8088, REQ, D, SCRIPT_GET_ELEMENT, (i32, scriptContext)(u32, object)(i32, index), , 0) \
  X(5, IN, 0x8089, REQ, D, SCRIPT_SET_ELEMENT, (i32, scriptContext)(u32, object)(i32, index), , 0) \
  X(5, IN, 0x808a, REQ, D, SCRIPT_CALL_FUNCTION, (i32, scriptContext)(u32, function), , 0) \
  X(5, IN, 0x808b, REQ, D, SCRIPT_CALL_CONSTRUCTOR, (i32, scriptContext)(u32, constructor), , 0) \
  X(5, OUT, 0x8094, REQ, D, SCRIPT_JAVA_GET_FIELD_NAMES, (i32, peerPageId)(u32, objectId), , 0) \
  X(5, OUT, 0x8095, REQ, D, SCRIPT_JAVA_GET_FIELD, (i32, peerPageId)(u32, objectId)(i32, windowObject)(str16, name), , 0) \
  X(5, OUT, 0x8096, REQ, D, SCRIPT_JAVA_PUT_FIELD, (i32, peerPageId)(u32, objectId)(i32, windowObject)(str16, name), , 0) \
  X(5, OUT, 0x809a, REQ, D, SCRIPT_JAVA_INVOKE_FUNCTION, (i32, peerPageId)(u32, objectId)(i32, windowObject), , 0) \
  X(5, OUT, 0x809b, REQ, D, SCRIPT_JAVA_INVOKE_CONSTRUCTOR, (i32, peerPageId)(u32, objectId)(i32, windowObject), , 0) \
  /* ---- page bridge: remote event listeners and node filters -------------------------- */ \
  X(5, OUT, 0x82f4, REQ, D, EventListener_handleEvent, (i32, peerPageId)(u32, callbackId)(u32, event)(u16, eventType), , 0) \
  X(5, OUT, 0x85b8, REQ, D, NodeFilter_acceptNode, (i32, peerPageId)(u32, callbackId)(u32, node)(u16, nodeType), (i16, answer), 0) \
  /* ---- data bridge, peer to host: network stream responses -------------------------- */ \
  X(7, IN, 0x100, MSG, S, streamStatusHandler, (i32, playerId)(i32, streamHandle)(i32, status)(str8, text), , 0) \
  X(7, IN, 0x101, MSG, S, streamHeadersHandler, (i32, playerId)(i32, streamHandle)(str8s, headers), , 0) \
  X(7, IN, 0x102, MSG, N, streamDataHandler, (i32, playerId)(i32, streamHandle)(bytes, data), , 0) \
  X(7, IN, 0x103, MSG, N, streamDoneHandler, (i32, playerId)(i32, streamHandle), , 0) \
  X(7, IN, 0x104, MSG, N, streamEventHandler, (i32, playerId)(i32, streamHandle), , 0)
// clang-format on

// ---- helpers for the generated code ------------------------------------------------
#define AUREL_PP_CAT(a, b) AUREL_PP_CAT_(a, b)
// The paste sits one level down because operands of ## are not macro-expanded: AUREL_PP_CAT has
// already expanded both arguments when this macro sees them. A field walk depends on that order,
// since the whole sequence must be used up before _END is glued on. Only the last token of a and
// the first token of b are joined; the tokens before and after them pass through unchanged.
#define AUREL_PP_CAT_(a, b) a##b
// Drops the first comma of a list that every element starts with one.
#define AUREL_PP_DROP_COMMA(...) AUREL_PP_DROP_COMMA_(__VA_ARGS__)
// x takes the empty text in front of the first comma and is discarded, so the list ", int a, int
// b" comes out as "int a, int b". The extra level lets a list that is itself produced by a macro
// expand before it is split at its commas; split directly, it would arrive as the single argument
// x and be lost.
#define AUREL_PP_DROP_COMMA_(x, ...) __VA_ARGS__
// The identifier of a row's generated item: PREFIX<channel>_<direction>_<code>.
#define AUREL_ROW_ID(prefix, channel, direction, code) prefix##channel##_##direction##_##code
//
#define AUREL_PP_EMPTY()
// A field sequence (k, n)(k, n)... is walked with a pair of macros per use;
// each step defers its macro past the paste that ends the walk:
//   #define MY_A(k, n) MY AUREL_PP_EMPTY()(k, n) MY_B
//   #define MY_B(k, n) MY AUREL_PP_EMPTY()(k, n) MY_A
//   #define MY_A_END
//   #define MY_B_END
//   AUREL_PP_CAT(MY_A fields, _END)

namespace Aurel::Bridge::Messages {

// The wire form of a field, as walkPayload in webkit/BridgeCodec.h reads it. Several kinds share
// one reading: zero is read like i32, and str8 like str16, because the text's own first byte gives
// the unit width and 0 there means null. A new kind needs an AUREL_KIND_ macro below and a case in
// walkPayload, and an entry in isText when it carries strings.
enum class Kind : uint8_t {
  // Multi-byte values are little-endian. A str8 holding "ab" takes 7 bytes: width 1, the i32 count
  // 2, then the two units. A rect is four i32 values, 16 bytes, with no count in front.
  end, u8, i16, i32, i64, f64, str8, str16, bytes, i32s, str8s, str16s, rect,
  // An array kind ending in N is still read with its own i32 count in front of its elements,
  // exactly like the kind without the N. So count itself moves the cursor by nothing, and the
  // walker reports no field for it.
  count, str16sN, bytesN, i32sN, zero, request, requestList, u16, u32,
};

// Part of a row's key together with channel and code, so a lookup by code alone is ambiguous:
// 0x101 goes out on channel 5 and comes in on channel 7.
enum class Direction : uint8_t { in, out };  // in: to the host
// Stands for the letters N, S, P, R and D of the form column, in that order. Only plain and text
// are checked against the field list by formsAgree. For selfReading and dom, walkPayload passes
// whatever follows the listed fields of a message, though not of a reply, to the sink's rest.
enum class Form : uint8_t { plain, text, prepared, selfReading, dom };

// One entry of a field list. AUREL_FIELD_DESC fills it by position, so the kind has to stay in
// front of the name. Lists carry no length; whoever walks one stops at the entry whose kind is
// Kind::end.
struct Field {
  // This, and not a null name, is what ends a list, so test it before using the entry.
  Kind kind;
  // The field's name as spelled in the table, for sinks to report. It is null in the terminating
  // entry.
  const char* name;
};

// One message of the table as data. AUREL_ROW_ENTRY fills it by position, so adding or moving a
// member means changing that macro in step. The pointers lead to constants that live as long as
// the program, so a Row can be copied freely and nothing has to be released.
struct Row {
  uint8_t channel;
  Direction direction;
  // Unsigned 16 bits are needed: 0x85b8 is 34232, beyond a signed 16-bit value, and the braced
  // initializer would reject a constant that does not fit.
  uint16_t code;
  // Kept apart from the reply list because that list can be empty for a request too: 0x917 is a
  // REQ row that lists no reply fields. An empty reply therefore does not show that a message is
  // one-way.
  bool request;
  Form form;
  // Taken from the name column by stringizing, so it is never null and matches the table's
  // spelling exactly; findByName compares against it.
  const char* name;
  // Never null. A row without fields, such as 0x211, points at a list holding only the terminator,
  // so a walk needs no null check.
  const Field* fields;  // ended by Kind::end
  // For a one-way message this list holds only the terminator, and walking it reads nothing.
  const Field* reply;   // ended by Kind::end
  // The answering message travels the other way on the same channel, so look it up with the
  // opposite direction: 0x101 goes out and names 0x102, which is an IN row. Two rows may name the
  // same answer, as 0xe00 and 0xe02 both do with 0xe01. A request's reply is not listed here; it
  // is described by reply.
  uint16_t answer;
};

namespace detail {
// These macros turn the kind word of a field into its enumerator: AUREL_FIELD_DESC pastes the word
// onto AUREL_KIND_. A word in the table that has no macro here leaves an undeclared identifier, so
// a misspelled kind stops the build instead of reaching a decoder. The MSG and REQ macros further
// down use the same prefix, so no field kind may take either of those names.
#define AUREL_KIND_u8 Kind::u8
#define AUREL_KIND_i16 Kind::i16
#define AUREL_KIND_u16 Kind::u16
#define AUREL_KIND_u32 Kind::u32
#define AUREL_KIND_i32 Kind::i32
#define AUREL_KIND_i64 Kind::i64
// The one word that differs from its enumerator: double is a keyword and cannot name an enum
// member, so the table's double becomes f64.
#define AUREL_KIND_double Kind::f64
#define AUREL_KIND_str8 Kind::str8
#define AUREL_KIND_str16 Kind::str16
#define AUREL_KIND_bytes Kind::bytes
#define AUREL_KIND_i32s Kind::i32s
#define AUREL_KIND_str8s Kind::str8s
#define AUREL_KIND_str16s Kind::str16s
#define AUREL_KIND_rect Kind::rect
// Produces an entry in the field list even though it stands for no bytes, so the number of entries
// in a list is not the number of values in the payload.
#define AUREL_KIND_count Kind::count
#define AUREL_KIND_str16sN Kind::str16sN
#define AUREL_KIND_bytesN Kind::bytesN
#define AUREL_KIND_i32sN Kind::i32sN
#define AUREL_KIND_zero Kind::zero
#define AUREL_KIND_request Kind::request
#define AUREL_KIND_requestList Kind::requestList
// Turns (i32, result) into {Kind::i32, "result"}, with a trailing comma so that entries can simply
// follow one another. That comma sits outside any parentheses, which is why this macro must not
// expand before the paste in AUREL_PP_CAT_: the braces would not protect it, and the paste would
// receive too many arguments. Field names pass through other macros before they are stringized
// here, so a name that is also defined as a macro would show its expansion.
#define AUREL_FIELD_DESC(k, n) {AUREL_KIND_##k, #n},
// Takes one pair off the sequence and leaves AUREL_FIELD_DESC_B in front of the next.
// AUREL_PP_EMPTY() stands between AUREL_FIELD_DESC and its parenthesis, so the name is not seen as
// a call on this pass; it becomes one when the text is scanned again after the paste. For (i32,
// a)(i32, b) the walk is A, then B, and ends with a bare AUREL_FIELD_DESC_A that has no pair left
// to take.
#define AUREL_FIELD_DESC_A(k, n) AUREL_FIELD_DESC AUREL_PP_EMPTY()(k, n) AUREL_FIELD_DESC_B
// The same step under a second name. The preprocessor does not expand a macro again inside its own
// expansion, so a single macro that named itself would stop after the first pair; taking turns
// lets the walk cover a sequence of any length.
#define AUREL_FIELD_DESC_B(k, n) AUREL_FIELD_DESC AUREL_PP_EMPTY()(k, n) AUREL_FIELD_DESC_A
#define AUREL_FIELD_DESC_A_END
#define AUREL_FIELD_DESC_B_END
// Pasting _END onto the name left over by the walk gives AUREL_FIELD_DESC_A_END or
// AUREL_FIELD_DESC_B_END, depending on whether the number of pairs is even or odd, and both
// vanish. (i32, result)(bytes, key) becomes {{Kind::i32, "result"}, {Kind::bytes, "key"},
// {Kind::end, nullptr}}. An empty sequence leaves AUREL_FIELD_DESC_A at once and yields just the
// terminator, so the array never has zero elements, which C++ would not allow.
#define AUREL_FIELD_LIST(seq) {AUREL_PP_CAT(AUREL_FIELD_DESC_A seq, _END){Kind::end, nullptr}}
// Defines two arrays per row, for 0x100 on channel 5 kFields5_OUT_0x100 and kReply5_OUT_0x100. The
// names contain the code as it is spelled, so repeating a row with the same spelling is already a
// redefinition error here; the same value spelled differently is left for keysUnique to find.
// Being inline, each array is one object shared by all sources that include the header.
#define AUREL_ROW_FIELDS(ch, dir, code, kind, form, name, fields, reply, answer)           \
  inline constexpr Field AUREL_ROW_ID(kFields, ch, dir, code)[] = AUREL_FIELD_LIST(fields); \
  inline constexpr Field AUREL_ROW_ID(kReply, ch, dir, code)[] = AUREL_FIELD_LIST(reply);
// The first pass over the table. It has to come before kRows, whose entries point at the arrays
// defined here, and after the AUREL_KIND_ macros, which are expanded at this point.
AUREL_BRIDGE_MESSAGES(AUREL_ROW_FIELDS)
#undef AUREL_ROW_FIELDS
#define AUREL_DIR_IN Direction::in
#define AUREL_DIR_OUT Direction::out
#define AUREL_KIND_MSG false
#define AUREL_KIND_REQ true
#define AUREL_FORM_N Form::plain
#define AUREL_FORM_S Form::text
#define AUREL_FORM_P Form::prepared
#define AUREL_FORM_R Form::selfReading
#define AUREL_FORM_D Form::dom
}  // namespace detail

// Builds one Row in member order. The 0x200 row becomes {5, Direction::in, 0x200, true,
// Form::text, "playerCmdCreateHandler", detail::kFields5_IN_0x200, detail::kReply5_IN_0x200, 0}.
// The two field columns are not expanded again; the entry finds its arrays by rebuilding their
// names from channel, direction and code, so both macros must form the identifier in the same way.
// The helper macros were defined between the braces of detail, but macros ignore namespaces and
// work here too.
#define AUREL_ROW_ENTRY(ch, dir, code, kind, form, name, fields, reply, answer)                          \
  {ch, AUREL_DIR_##dir, code, AUREL_KIND_##kind, AUREL_FORM_##form, #name,                             \
   detail::AUREL_ROW_ID(kFields, ch, dir, code), detail::AUREL_ROW_ID(kReply, ch, dir, code), answer},
// The second pass over the table, giving the rows in the order they are written there. Both
// lookups return pointers into this array, so a result stays valid for the whole run, and two
// lookups of the same message give the same address.
inline constexpr Row kRows[] = {AUREL_BRIDGE_MESSAGES(AUREL_ROW_ENTRY)};
#undef AUREL_ROW_ENTRY
// Covers both channels and both directions, 242 rows going by the counts asserted below.
inline constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

// The row of (channel, direction, code), or null.
constexpr const Row* find(int channel, Direction direction, uint16_t code) {
  // A linear search that returns the first match, which is also the only one because keysUnique
  // holds. All three parts are needed: code 0x102 coming in is
  // utilAsyncGetEncryptionInfoReturnHandler on channel 5 but streamDataHandler on channel 7. The
  // stored channel is widened to int for the comparison, so an argument such as 261 is not cut
  // down to 5.
  for (const Row& r : kRows)
    if (r.channel == channel && r.direction == direction && r.code == code) return &r;
  // Reached for a code the table does not know, and also for a known code asked for in the wrong
  // direction, so callers have to check before reading the row.
  return nullptr;
}
// The row of a sender's or handler's name, or null.
inline const Row* findByName(const char* name) {
  // The comparison is exact and case-sensitive, and name must not be null because strcmp reads it.
  // keysUnique does not cover names: if two rows shared one, the earlier in the table would be
  // returned.
  for (const Row& r : kRows)
    if (std::strcmp(r.name, name) == 0) return &r;
  // Reached when no row has exactly this name; the name of a field does not count.
  return nullptr;
}

// Tallies the rows of one channel, direction and kind. It is constexpr so that the assertions
// below can compare the table with fixed numbers while compiling.
constexpr size_t count(int channel, Direction direction, bool request) {
  size_t n = 0;
  // The && chain is evaluated before the += and gives a bool, which adds 1 for a row that matches
  // all three conditions and 0 otherwise.
  for (const Row& r : kRows) n += r.channel == channel && r.direction == direction && r.request == request;
  return n;
}

// Decides which kinds count as text for the form column. request and requestList are left out
// although walkRequest reads strings inside them; the rows that use them have form P, which
// formsAgree skips.
constexpr bool isText(Kind k) {
  // Both widths count, alone or in an array. bytes and bytesN do not, so a row such as 0xe01,
  // which carries a byte chunk, stays in form N.
  return k == Kind::str8 || k == Kind::str16 || k == Kind::str8s || k == Kind::str16s || k == Kind::str16sN;
}
// Moves its own copy of the pointer along the list up to Kind::end, so it may only be given a
// terminated list, which AUREL_FIELD_LIST guarantees for the arrays above.
constexpr bool hasText(const Field* f) {
  for (; f->kind != Kind::end; ++f)
    if (isText(f->kind)) return true;
  // Also the result for an empty list, where the loop ends before its first step.
  return false;
}

// The form column agrees with the fields: text rows and only they carry text.
constexpr bool formsAgree() {
  for (const Row& r : kRows) {
    // These forms say who reads or writes the payload, not whether it holds text, so they prove
    // nothing either way: 0x305 has form P and a str16 field, while 0x206 has form R and lists
    // only an i32.
    if (r.form == Form::prepared || r.form == Form::selfReading || r.form == Form::dom) continue;
    // Comparing the two bools catches both mistakes, an S row without text and an N row with text.
    // The reply has to be looked at as well: 0x92c takes only a playerId, and is an S row solely
    // because its reply holds the str16s texts.
    if ((r.form == Form::text) != (hasText(r.fields) || hasText(r.reply))) return false;
  }
  // Every row whose form is plain or text agreed with its lists.
  return true;
}
// Evaluated by the compiler for the whole table, so a wrong form letter stops the build of every
// source that includes this header. Change the letter together with the fields whenever text is
// added to a row or taken out of it.
static_assert(formsAgree(), "a row's form column disagrees with its fields");

// The lists of accepted and sent codes.
static_assert(count(5, Direction::in, false) == 108);
// Counts the incoming requests apart from the one-way messages, so turning an IN row from MSG into
// REQ upsets this figure and the one above it. Adding or removing a row means changing the
// matching number on purpose.
static_assert(count(5, Direction::in, true) == 27);
// One total for both kinds of outgoing message, 9 requests and 93 one-way messages at present.
// Switching an OUT row between MSG and REQ leaves the sum at 102 and passes unnoticed here, while
// adding or dropping a row does not.
static_assert(count(5, Direction::out, false) + count(5, Direction::out, true) == 102);
// The data bridge's rows are all one-way and incoming, so this single figure covers the channel as
// the table stands.
static_assert(count(7, Direction::in, false) == 5);

// Proves what find relies on, that a channel, direction and code name at most one row. It compares
// the stored values, so it also catches one code written in two ways, such as 0x20a and 0x20A,
// which would give the generated arrays different names and pass unnoticed there.
constexpr bool keysUnique() {
  // Starting j just after i visits each pair once and never compares a row with itself. For 242
  // rows that is 242 x 241 / 2 = 29161 comparisons, done by the compiler, and the number grows
  // with the square of the table's length.
  for (size_t i = 0; i < kRowCount; ++i)
    for (size_t j = i + 1; j < kRowCount; ++j)
      if (kRows[i].channel == kRows[j].channel && kRows[i].direction == kRows[j].direction &&
          kRows[i].code == kRows[j].code)
        return false;
  // No pair agreed in all three parts. Sharing only the code, or the code and the direction, is
  // allowed.
  return true;
}
// Without this, a second row with the same key would still compile into kRows, but find would
// return the first and the other could not be reached by its code.
static_assert(keysUnique(), "two rows share channel, direction and code");

}  // namespace Aurel::Bridge::Messages
