// The protocol trace of the DOM bridge's datagrams: the rows of the
// message table it reads and writes itself, and the member requests by
// their rows of the DOM table.
#pragma once

#include <cstdint>

#include "BridgeRecords.h"
#include "webkit/DomTable.h"

namespace Aurel::Bridge {

// A member request (reply false, read from `data`) or its reply.
void traceDomMember(const Dom::MemberRow& row, bool reply, const uint8_t* data, size_t size);

// An incoming datagram of a row (the reader is left as it was).
inline void traceRow(int channel, Messages::Direction direction, uint16_t code,
                     halvern::bridge::DataListReader& reader) {
  if (!protocolTraceOn()) return;
  if (const Messages::Row* row = Messages::find(channel, direction, code)) traceIncoming(*row, reader);
}
// An outgoing datagram of a row, or the reply to one.
inline void traceRowOut(int channel, Messages::Direction direction, uint16_t code, bool reply,
                        const halvern::bridge::DataListWriter& writer) {
  if (!protocolTraceOn()) return;
  if (const Messages::Row* row = Messages::find(channel, direction, code)) traceOutgoing(*row, reply, writer);
}

}  // namespace Aurel::Bridge
