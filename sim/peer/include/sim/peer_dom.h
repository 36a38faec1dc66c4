// The peer's codec of the DOM bridge's member requests, driven by the DOM
// table (webkit/DomTable.h): a request of "Interface.member" is encoded from
// its target's identifier and its arguments by the row's kinds, and its
// reply decoded into named values: "exception" (0 or 1), then "code" (the
// DOM exception's code) or "result" (and "type" for an object's dynamic
// type). Like the message codec, it reads the wire as the table says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/peer_codec.h"
#include "webkit/DomTable.h"

namespace sim::peer {

namespace Dom = Aurel::Bridge::Dom;

// The handled row of "Interface.member" ("Interface.member=" for a
// writable attribute's setter), or null.
const Dom::MemberRow* findMember(const std::string& name);

// Encodes a member request: the target's identifier, then the arguments in
// order (an object, listener or filter as an identifier, a string as text
// or null, a float as its bit pattern's number or a real). False (with
// `error`) when the values do not suit the row.
bool encodeMember(const Dom::MemberRow& row, uint32_t target, const std::vector<Value>& args,
                  std::vector<uint8_t>* out, std::string* error);

// Decodes a member request's reply.
Fields decodeMemberReply(const Dom::MemberRow& row, const uint8_t* data, size_t size);

}  // namespace sim::peer
