// The bridge: connect handshake, wake-up FIFO, incoming queue, dispatch,
// messages, requests, replies and the two kinds of waits.
#include "bridge/Bridge.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/poll.h"
#include "ndk/vfs.h"

namespace halvern::bridge {
namespace {
constexpr const char* kSource = "bridge/src/Bridge";
constexpr const char* kWorkerSource = "bridge/src/BridgeWorker";
// Slices of the worker's waits on the condition: held by back-pressure, and
// idle after losing its peer until it is stopped.
constexpr int kBackPressureSliceMs = 100;
constexpr int kIdleSliceMs = 1000;
// Slices of a blocking wait's read of the wake-up FIFO.
constexpr int kWakeSliceMs = 500;

// Clearing the pointer after the delete makes a second call on the same datagram harmless, since
// deleting null does nothing.
void freePayload(BridgeDatagram& d) {
  delete[] d.getLargeBuffer();
  d.setLargeBuffer(nullptr);
}

// An existing entry counts as success, so every bridge and every later run can call this for the
// same directories; any other error is logged with its number and fails the connect.
bool makeDir(const char* path, const char* label) {
  if (ndk::rt::mkdir(path, 0777) == 0) return true;
  int e = ndk::rt::get_errno();
  if (e == ndk::NDK_EEXIST) return true;
  ndk::rt::ndk_log_printf(0, "failed to create %s: %d", label, e);
  return false;
}
}  // namespace

Bridge::Bridge(int channel) : channel_(channel) {
  BridgeManager::getInstance()->registerBridge(channel, this);
}

// Disconnecting comes first because it stops the worker thread, which uses this object's queue,
// condition and FIFO; only then may the members go away. The multiplexer entry goes last, so that
// no later step calls into a destroyed bridge.
Bridge::~Bridge() {
  disconnect();
  BridgeManager::getInstance()->unregisterBridge(channel_);
  if (muxer_) muxer_->forget(this);
}

// ---- connecting -----------------------------------------------------------------

bool Bridge::connect() {
  if (channelFd_ >= 0) {
    ndk::rt::ndk_log_printf(0, "bridge::connect started off with m_channelID: %d", channelFd_);
    corlay::crash(kSource, __LINE__, "connect");
  }
  // disconnect() unregisters the channel, so a bridge object connects at most once. A failure
  // inside connectSteps() also runs disconnect() and ends the object's chances, while a failure
  // before it leaves the registration in place and connect() can be called again.
  if (!BridgeManager::getInstance()->isRegistered(channel_)) {
    ndk::rt::ndk_log_printf(0, "bridge %d cannot connect again", channel_);
    return false;
  }
  if (!makeDir("/sys", "/sys dir") || !makeDir("/sys/fifo", "/sys/fifo dir") ||
      !makeDir("/sys/sem", "/sys/sem dir"))
    return false;
  // Both numbers are printed in hex: channel 10 in process 255 gives /sys/fifo/bridge_a_ff. The
  // process id keeps two processes with the same channel apart.
  std::snprintf(fifoPath_, sizeof fifoPath_, "/sys/fifo/bridge_%x_%x", unsigned(channel_),
                unsigned(ndk::rt::getpid()));
  // Something other than a FIFO left at the path would poll readable for
  // ever: replace it.
  if (!ndk::rt::is_fifo(fifoPath_)) ndk::rt::unlink(fifoPath_);
  if (ndk::rt::mkfifo(fifoPath_, 0600) != 0 && ndk::rt::get_errno() != ndk::NDK_EEXIST) {
    ndk::rt::ndk_log_printf(0, "failed to create %s: %d", "pipe", ndk::rt::get_errno());
    // An empty path tells disconnect() that there is no FIFO to unlink.
    fifoPath_[0] = 0;
    return false;
  }
  if (!connectSteps()) {
    disconnect();
    return false;
  }
  return true;
}

// Opens the descriptors, sets up the shared FIFO, shakes hands with the peer and starts the
// worker, in that order. Each failure returns at once with whatever is already open; connect()
// then calls disconnect(), which releases just the parts that exist.
bool Bridge::connectSteps() {
  // The read end has to be opened before the write end: a non-blocking open for writing fails on a
  // FIFO that has no reader. Holding a write end in this process also keeps the read end from
  // reporting end of file between wake-ups.
  fd_ = ndk::rt::open(fifoPath_, ndk::NDK_O_RDONLY | ndk::NDK_O_NONBLOCK, 0);
  if (fd_ < 0) {
    ndk::rt::ndk_log_printf(0, "failed to open fifo for reading: %d", ndk::rt::get_errno());
    return false;
  }
  wakeWriteFd_ = ndk::rt::open(fifoPath_, ndk::NDK_O_WRONLY | ndk::NDK_O_NONBLOCK, 0);
  if (wakeWriteFd_ < 0) {
    ndk::rt::ndk_log_printf(0, "failed to open fifo for writing: %d", ndk::rt::get_errno());
    return false;
  }
  channelFd_ = ndk::rt::open("/services/jvm", ndk::NDK_O_RDWR, 0);
  if (channelFd_ < 0) {
    ndk::rt::ndk_log_printf(0, "channel open failed: %d", ndk::rt::get_errno());
    return false;
  }
  // Reads of the channel must not wait: the worker drains it until it is
  // empty, and the handshake's time-outs poll.
  ndk::rt::set_nonblocking(channelFd_);

  BridgeManager* manager = BridgeManager::getInstance();
  manager->lockBridgeManager();
  area_ = manager->getBridgeMemoryAddress(channel_);
  fifo_ = new (std::nothrow) Fifo();
  if (!fifo_) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "connect");
  }
  fifo_->initialize(true, channel_, ndk::rt::getpid(), area_, manager->getSegmentSize(channel_),
                    false, true, nullptr, nullptr);
  // The half-made FIFO is deleted and the pointer cleared here, so the disconnect() that follows
  // finds nothing to delete.
  if (!fifo_->isInitialized()) {
    delete fifo_;
    fifo_ = nullptr;
    ndk::rt::ndk_log_printf(0, "Failed to create fifo");
    return false;
  }

  // The peer gets what it needs to find this bridge's area: channel, the 8 raw bytes of the bridge
  // id, total size of the shared segment, size of this area and its offset. The reading side
  // depends on this order and these widths.
  DataListWriter w;
  w.writeInt32(channel_);
  uint64_t id = getBridgeId();
  w.writeBytes(&id, 8);
  w.writeInt32(int32_t(manager->getShmemSize()));
  w.writeInt32(int32_t(manager->getSegmentSize(channel_)));
  w.writeInt32(int32_t(manager->getOffset(channel_)));
  BridgeDatagram create;
  create.setSystem(true);
  create.setType(kSysCreate);
  create.setInlinePayload(w.data(), w.size());
  if (!BridgeConnection::sendDatagram(channelFd_, create, connectTimeout_)) {
    ndk::rt::ndk_log_printf(0, "bridge connection failed to send bridge create message to jvm");
    return false;
  }
  BridgeDatagram ack;
  if (!BridgeConnection::receiveDatagramBlocking(channelFd_, fifo_, &ack, connectTimeout_)) {
    ndk::rt::ndk_log_printf(0, "bridge connection timed out waiting for jvm to respond");
    return false;
  }
  if (!ack.isSystem()) {
    freePayload(ack);
    ndk::rt::ndk_log_printf(0, "bridge connection expected system datagram");
    return false;
  }
  if (ack.getType() != kSysCreateAck) {
    freePayload(ack);
    ndk::rt::ndk_log_printf(0, "bridge connection expected CREATE_ACK datagram");
    return false;
  }
  // From here the payload belongs to the reader and the datagram's pointer is null, so the
  // rejection path below needs no freePayload(), unlike the two checks above.
  DataListReader r;
  prepDatagramReturnValues(ack, &r);
  if (r.readInt32() != 1) {
    ndk::rt::ndk_log_printf(0, "bridge connection request was rejected by jvm");
    return false;
  }
  {
    // These flags may be set by a worker that is running, so they are reset before it starts.
    // Starting the worker is the last step: until then the handshake is the sole reader of the
    // channel, and a worker started earlier could take the acknowledgement.
    corlay::ScopedLock g(cond_.mutex());
    workerEnded_ = false;
    closedQueued_ = false;
    shutdown_ = false;
  }
  peerLost_ = false;
  abandonSend_ = false;
  worker_.setConnection(channelFd_, this);
  worker_.start();
  return true;
}

// Takes the connection down in an order that keeps each resource alive until its last user is out.
// Every step checks its own handle, so a second call, or one after a partly failed connect, skips
// what is already gone. It must not run on the worker thread, because stop() waits for that thread
// to end.
void Bridge::disconnect() {
  // The worker goes first: it may be waiting on the back-pressure condition
  // or polling the channel, and the channel must stay open until it is out.
  {
    corlay::ScopedLock g(cond_.mutex());
    shutdown_ = true;
    cond_.broadcast();
  }
  // A thread waiting in a send gives up at its next slice.
  abandonSend_ = true;
  worker_.stop();
  {
    // A thread posting a message holds the send mutex while it uses the
    // channel and the FIFO.
    corlay::ScopedLock send(sendMutex_);
    if (channelFd_ >= 0) {
      ndk::rt::close(channelFd_);
      channelFd_ = -1;
    }
    if (fifo_) {
      delete fifo_;
      fifo_ = nullptr;
    }
  }
  BridgeManager::getInstance()->unregisterBridge(channel_);
  if (fd_ >= 0) {
    ndk::rt::close(fd_);
    fd_ = -1;
  }
  if (wakeWriteFd_ >= 0) {
    ndk::rt::close(wakeWriteFd_);
    wakeWriteFd_ = -1;
  }
  if (fifoPath_[0]) {
    ndk::rt::unlink(fifoPath_);
    fifoPath_[0] = 0;
  }
  // With the worker stopped no reply can arrive, so the remaining modal waits are marked failed.
  // Setting workerEnded_ below makes a later blockingWait() return false instead of waiting for a
  // thread that no longer runs.
  failWaits();
  corlay::ScopedLock g(cond_.mutex());
  workerEnded_ = true;
  for (BridgeDatagram& d : queue_) freePayload(d);
  queue_.clear();
}

// Marks the entries but leaves them in the map: each belongs to the modalWaitForSpecificDatagram()
// call that made it, which erases and deletes it when its loop sees the mark.
void Bridge::failWaits() {
  for (auto& [id, w] : waiting_) w->disposed = true;
}

// The byte's value carries nothing; it only makes the read end poll readable. A write that fails
// because the FIFO is full can be ignored, since a full FIFO is readable already.
void Bridge::notify() {
  if (wakeWriteFd_ < 0) return;
  char x = 'x';
  BridgeConnection::writeNonBlocking(wakeWriteFd_, &x, 1);
}

// ---- the queue ------------------------------------------------------------------

void Bridge::queueDatagram(const BridgeDatagram& d) {
  corlay::ScopedLock g(cond_.mutex());
  // A reply that a blocking wait is armed for goes straight into the hand-over slot, because that
  // thread is not dispatching the queue. Identifier and type must both match, and the slot takes
  // one datagram; a second match is queued like any other.
  HandOver& h = handOver_;
  if (h.waiting && !h.arrived && d.hasRequestId() && d.isReply() && !d.isSystem() &&
      d.getRequestId() == h.id && d.getType() == h.type) {
    h.header = d;
    h.arrived = true;
    return;
  }
  queue_.push_back(d);
  if (queue_.size() > kBackPressure) {
    // run() sends its wake-up only after draining the channel, which it cannot finish while held
    // here, so the main thread has to be woken now or nobody would shorten the queue.
    notify();
    // Never while a blocking wait is armed: its reply may be behind.
    while (queue_.size() > kBackPressure && !shutdown_ && !handOver_.waiting &&
           !worker_.stopRequested())
      cond_.waitFor(kBackPressureSliceMs);
  }
}

void Bridge::waitForStop() {
  corlay::ScopedLock g(cond_.mutex());
  while (!shutdown_ && !worker_.stopRequested()) cond_.waitFor(kIdleSliceMs);
}

// Taking the mutex before the broadcast means the worker is either already waiting or has yet to
// test its stop conditions, so the signal cannot fall between its test and its wait.
void Bridge::wakeWorker() {
  corlay::ScopedLock g(cond_.mutex());
  cond_.broadcast();
}

// Can be called by the worker and by a failing send, possibly both; closedQueued_ lets only the
// first call queue the close, log and notify. An urgent close goes to the front. Otherwise it goes
// to the back, so datagrams received before the loss are still dispatched first. A sender calls
// this while holding the send mutex, so the send mutex must never be taken with the condition's
// mutex held.
void Bridge::peerLost(const char* why, bool urgent) {
  peerLost_ = true;
  bool first = false;
  {
    corlay::ScopedLock g(cond_.mutex());
    workerEnded_ = true;
    if (!closedQueued_) {
      closedQueued_ = true;
      first = true;
      // The main thread ends the bridge through the system path.
      BridgeDatagram closed;
      closed.setSystem(true);
      closed.setType(kSysClosed);
      if (urgent)
        queue_.push_front(closed);
      else
        queue_.push_back(closed);
    }
  }
  if (!first) return;
  ndk::rt::ndk_log_printf(0, "bridge %d: %s", channel_, why);
  notify();
}

size_t Bridge::queuedCount() {
  corlay::ScopedLock g(cond_.mutex());
  return queue_.size();
}

// Returns 0 for an empty queue.
uint16_t Bridge::peekPendingType() {
  corlay::ScopedLock g(cond_.mutex());
  return queue_.empty() ? 0 : queue_.front().getType();
}

// Takes one datagram and dispatches it after releasing the mutex, because handlers may post, wait
// for replies or disconnect, and those paths take the same mutex.
bool Bridge::processPendingDatagram() {
  BridgeDatagram d;
  {
    corlay::ScopedLock g(cond_.mutex());
    if (queue_.empty()) return false;
    size_t size = queue_.size();
    d = queue_.front();
    queue_.pop_front();
    // The size is from before the removal: with a limit of L, going from L + 1 to L is the step
    // that frees a held worker. At larger sizes the worker wakes, tests again and keeps waiting.
    if (size > kBackPressure) cond_.signal();
  }
  dispatch(d);
  return true;
}

// Handles at most one datagram per step, without needing a wake-up byte, so a queue of several
// empties over successive steps even if a single byte announced them all. While a modal wait is
// open, idle work and timers are held back so that they do not run inside it.
int16_t Bridge::prepareForPoll(bool& allowIdleWork, bool& allowTimers, bool& didWork) {
  bool did = processPendingDatagram();
  if (did) didWork = true;
  if (did || !waiting_.empty()) {
    allowIdleWork = false;
    allowTimers = false;
  }
  return ndk::NDK_POLLIN;
}

void Bridge::handlePollEvents(int16_t revents) {
  if (revents & ndk::NDK_POLLIN) {
    char scratch[16];
    // Up to 16 wake-up bytes are discarded at once. That loses no datagram, since the queue and
    // not the number of bytes says what is pending.
    if (fd_ >= 0) BridgeConnection::readNonBlocking(fd_, scratch, sizeof scratch);
    processPendingDatagram();
  }
}

// ---- dispatch ---------------------------------------------------------------------

void Bridge::prepDatagramReturnValues(BridgeDatagram& d, DataListReader* reader) {
  if (d.isLarge()) {
    uint8_t* p = d.getLargeBuffer();
    d.setLargeBuffer(nullptr);
    if (reader)
      reader->setBuffer(p, d.getLargeLength());
    else
      delete[] p;
    return;
  }
  if (!reader) return;
  uint8_t* copy = new (std::nothrow) uint8_t[kInlinePayload];
  if (!copy) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "prepDatagramReturnValues");
  }
  std::memcpy(copy, d.getInlinePayload(), kInlinePayload);
  reader->setBuffer(copy, kInlinePayload);
}

void Bridge::dispatch(BridgeDatagram& d) {
  if (d.isSystem()) {
    if (d.getType() == kSysClosed) {
      freePayload(d);
      // The subclass hook runs while the channel and FIFO still exist; disconnect() then removes
      // them and empties the queue.
      onRemoteDisconnect();
      disconnect();
    } else if (d.getType() == kSysLogLevel) {
      DataListReader r;
      prepDatagramReturnValues(d, &r);
      corlay::setLogLevel(unsigned(r.readInt32()));
    } else {
      freePayload(d);
    }
    return;
  }
  if (d.hasRequestId() && d.isReply()) {
    // Fills the entry of a modal wait further up this thread's call stack; its loop sees the flag
    // when the current multiplexer step returns. A reply that nobody awaits, that comes twice,
    // that has another type or whose wait was given up is freed.
    auto it = waiting_.find(d.getRequestId());
    if (it != waiting_.end() && !it->second->replied && !it->second->disposed &&
        it->second->datagram.getType() == d.getType()) {
      it->second->datagram = d;
      it->second->replied = true;
    } else {
      freePayload(d);
    }
    return;
  }
  DataListReader reader;
  prepDatagramReturnValues(d, &reader);
  if (d.hasRequestId()) {
    // The request lives on this stack frame, so the pointer in requestStack_ is valid only while
    // the handler runs. The identifier on dispatchStack_ lets a request sent by the handler travel
    // under the same identifier. If the handler has not used postReply(), whatever it left in the
    // writer, even nothing, is sent as the reply.
    IncomingRequest request{d.getType(), d.getRequestId(), false};
    DataListWriter writer;
    requestStack_.push_back(&request);
    dispatchStack_.push_back(request.id);
    onRequestReceived(request.type, reader, writer);
    dispatchStack_.pop_back();
    requestStack_.pop_back();
    if (!request.answered) postDatagramInternal(request.type, writer, request.id, true);
    return;
  }
  // The 0 hides the identifier of any request being served further up the stack, so a request sent
  // from a message handler gets a fresh identifier.
  dispatchStack_.push_back(0);
  onMessageReceived(d.getType(), reader);
  dispatchStack_.pop_back();
}

// ---- posting ----------------------------------------------------------------------

bool Bridge::postDatagramInternal(uint16_t type, DataListWriter& writer, int8_t id, bool isReply) {
  BridgeDatagram d;
  d.setType(type);
  // Identifier 0 stands for a plain message; only a nonzero one marks the datagram as a request or
  // reply.
  if (id != 0) {
    d.setHasRequestId(true);
    d.setRequestId(id);
    d.setRequest(!isReply);
  }
  size_t n = writer.size();
  const uint8_t* data = writer.data();
  // A payload of exactly kInlinePayload bytes still travels inside the datagram; one byte more
  // goes through the shared ring, and the datagram then carries just its length.
  if (n <= kInlinePayload) {
    d.setInlinePayload(data, n);
  } else {
    d.setLarge(true);
    d.setLargeLength(uint32_t(n));
  }
  // Held until the whole payload is out, so that two senders cannot interleave their bytes in the
  // ring or send their headers in a different order from their payloads.
  corlay::ScopedLock g(sendMutex_);
  if (n > 0x7FFFFFFFu) {
    ndk::rt::ndk_log_printf(0, "data length overflow");
    corlay::crash(kSource, __LINE__, "postDatagramInternal");
  }
  // A bridge without its channel (never connected, or ended) sends nothing.
  if (channelFd_ < 0 || (d.isLarge() && !fifo_)) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    return false;
  }
  // A peer already lost takes nothing: the bridge is ending.
  if (peerLost_) return false;
  size_t sent = 0;
  // As much of the payload as fits goes into the ring before the header, and the rest follows it.
  // With an empty ring of 262116 bytes, a payload of 300000 puts at most 262116 in first and
  // leaves 37884 or more for the blocking write, which makes progress as the peer empties the
  // ring.
  if (d.isLarge()) sent = BridgeConnection::writeFifoNonBlocking(fifo_, data, 0, n);
  const Send result = BridgeConnection::sendDatagramEx(channelFd_, d, sendTimeout_, &abandonSend_);
  if (result != Send::kSent) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    // The ring may now hold payload bytes without a header, so the stream cannot simply go on and
    // the bridge is ended. When the send was abandoned, disconnect() is already doing that and no
    // loss is reported.
    if (!abandonSend_)
      peerLost(result == Send::kGone ? "the peer has gone" : "the peer takes no more datagrams", true);
    return false;
  }
  if (d.isLarge() && sent < n &&
      !BridgeConnection::writeFifoBlocking(fifo_, data, sent, n - sent, channelFd_)) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    peerLost("the peer has gone", true);
    return false;
  }
  return true;
}

bool Bridge::postMessage(uint16_t type, DataListWriter& writer) {
  return postDatagramInternal(type, writer, 0, false);
}

void Bridge::postReply(IncomingRequest& request, DataListWriter& writer) {
  postDatagramInternal(request.type, writer, request.id, true);
  // Set whatever the post returned, so that dispatch() does not send a second reply.
  request.answered = true;
}

// Counts down through -1 to -128 and then starts again at -1: after -128 the next value is -129,
// which becomes -1. These are 128 values, so 128 tries cover them all. Identifiers still held by a
// modal wait are skipped.
int8_t Bridge::allocateRequestId() {
  for (int tries = 0; tries < 128; ++tries) {
    int v = int(nextRequestId_) - 1;
    if (v < -128) v = -1;
    nextRequestId_ = int8_t(v);
    if (!waiting_.count(nextRequestId_)) return nextRequestId_;
  }
  ndk::rt::ndk_log_printf(0, "no request identifier is free");
  corlay::crash(kSource, __LINE__, "allocateRequestId");
}

bool Bridge::sendRequest(uint16_t type, DataListWriter& writer, DataListReader& reader,
                         uint32_t owner, bool modal) {
  // A request made while serving a peer's request reuses that request's identifier; otherwise a
  // new one is allocated.
  int8_t id = (!dispatchStack_.empty() && dispatchStack_.back() != 0) ? dispatchStack_.back()
                                                                      : allocateRequestId();
  if (!postDatagramInternal(type, writer, id, false)) return false;
  return modal ? modalWaitForSpecificDatagram(type, id, owner, reader)
               : blockingWait(type, id, reader);
}

// Turns the queue once around, removing the first matching reply and putting everything else back
// in its old order: A, R, B becomes A, B. The caller must hold the condition's mutex.
bool Bridge::takeQueuedReply(int8_t id, uint16_t type, BridgeDatagram* out) {
  bool found = false;
  size_t n = queue_.size();
  for (size_t i = 0; i < n; ++i) {
    BridgeDatagram d = queue_.front();
    queue_.pop_front();
    // Only a reply answers: a peer request may carry the same identifier.
    if (!found && !d.isSystem() && d.hasRequestId() && d.isReply() && d.getRequestId() == id &&
        d.getType() == type) {
      *out = d;
      found = true;
    } else {
      queue_.push_back(d);
    }
  }
  return found;
}

// Waits by running the multiplexer, so other datagrams are dispatched and handlers may start
// further waits inside this one. A reply that arrived between the send and this call is taken from
// the queue first; one that arrives later is matched by dispatch() through waiting_. Returns false
// if the wait was disposed of, even when a reply had come.
bool Bridge::modalWaitForSpecificDatagram(uint16_t type, int8_t id, uint32_t owner,
                                          DataListReader& reader) {
  BridgeDatagram early;
  bool found;
  {
    corlay::ScopedLock g(cond_.mutex());
    found = takeQueuedReply(id, type, &early);
  }
  if (found) {
    prepDatagramReturnValues(early, &reader);
    return true;
  }
  if (waiting_.count(id)) {
    ndk::rt::ndk_log_printf(0, "request identifier %d is already awaited", int(id));
    corlay::crash(kSource, __LINE__, "modalWaitForSpecificDatagram");
  }
  WaitingDatagram* w = new (std::nothrow) WaitingDatagram();
  if (!w) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "modalWaitForSpecificDatagram");
  }
  w->datagram.setType(type);
  w->owner = owner;
  waiting_[id] = w;
  // A bridge that has lost its peer cannot be answered.
  if (!isConnected()) w->disposed = true;
  while (!w->replied && !w->disposed) {
    if (!muxer_) {
      ndk::rt::ndk_log_printf(0, "bridge %d is not registered with a multiplexer", channel_);
      w->disposed = true;
      break;
    }
    muxer_->processNextMessage();
  }
  bool ok = !w->disposed && w->replied;
  if (ok) prepDatagramReturnValues(w->datagram, &reader);
  // The entry leaves the map before it is deleted, so that dispatch(), failWaits() and
  // markOwnerDisposed() cannot reach freed memory.
  waiting_.erase(id);
  delete w;
  return ok;
}

// Waits without running the multiplexer, so nothing is dispatched meanwhile and other datagrams
// stay queued. Searching the queue and arming the slot happen under one lock; otherwise a reply
// could be queued between the two steps and never reach the slot.
bool Bridge::blockingWait(uint16_t type, int8_t id, DataListReader& reader) {
  BridgeDatagram got;
  {
    corlay::ScopedLock g(cond_.mutex());
    if (takeQueuedReply(id, type, &got)) {
      prepDatagramReturnValues(got, &reader);
      return true;
    }
    if (workerEnded_) return false;
    handOver_.type = type;
    handOver_.id = id;
    handOver_.arrived = false;
    handOver_.waiting = true;
    cond_.broadcast();  // a worker held by back-pressure reads on
  }
  bool ok = false;
  for (;;) {
    char x;
    // The wake-up byte is awaited in slices: the slot and the worker's end
    // are checked after each, so a wake-up lost to a full FIFO costs one.
    if (fd_ >= 0) BridgeConnection::readBlocking(fd_, &x, 1, kWakeSliceMs);
    corlay::ScopedLock g(cond_.mutex());
    // Arrival is tested before the worker's end, so a reply received just before the peer was lost
    // still counts. The slot is cleared under the same lock, after which replies go to the queue
    // again.
    if (handOver_.arrived) {
      got = handOver_.header;
      ok = true;
    } else if (!workerEnded_ && fd_ >= 0) {
      continue;
    }
    handOver_ = HandOver();
    break;
  }
  if (ok) prepDatagramReturnValues(got, &reader);
  return ok;
}

// Only marks the waits; each returns false once control gets back to its loop.
void Bridge::markOwnerDisposed(uint32_t owner) {
  for (auto& [id, w] : waiting_)
    if (w->owner == owner) w->disposed = true;
}

// ---- worker -----------------------------------------------------------------------

BridgeWorker::~BridgeWorker() { stop(); }

void BridgeWorker::setConnection(int fd, Bridge* bridge) {
  fd_ = fd;
  bridge_ = bridge;
}

void BridgeWorker::setFilter(Filter filter, void* context) {
  filter_ = filter;
  context_ = context;
}

void BridgeWorker::start() {
  // The flags are set before the thread exists, since setting them afterwards could overwrite an
  // exited_ that a quickly ending worker has already written.
  started_ = true;
  stop_ = false;
  exited_ = false;
  ndk::pthread_attr_t attr{};
  int rc = ndk::rt::pthread_attr_init(&attr);
  if (rc != 0) {
    ndk::rt::ndk_log_printf(0, "pthread_attr_init failed: %d", rc);
    corlay::crash(kWorkerSource, __LINE__, "start");
  }
  rc = ndk::rt::pthread_attr_setstack(&attr, nullptr, kStackSize);
  if (rc != 0) {
    ndk::rt::ndk_log_printf(0, "pthread_attr_setstack failed: %d", rc);
    corlay::crash(kWorkerSource, __LINE__, "start");
  }
  rc = ndk::rt::pthread_create(&thread_, &attr, threadMain, this);
  ndk::rt::pthread_attr_destroy(&attr);
  if (rc != 0) {
    ndk::rt::ndk_log_printf(0, "pthread_create failed: %d", rc);
    corlay::crash(kWorkerSource, __LINE__, "start");
  }
}

void BridgeWorker::stop() {
  stop_ = true;
  if (!started_) return;
  // A worker held by back-pressure or idle after losing its peer waits on
  // the bridge's condition.
  if (bridge_) bridge_->wakeWorker();
  // The root task keeps no trace of a thread that has ended: joining one
  // that ended first answers "no such thread", which is no failure here.
  if (!exited_) {
    int rc = ndk::rt::pthread_join(thread_, nullptr);
    if (rc != 0 && rc != ndk::NDK_ESRCH) ndk::rt::ndk_log_printf(0, "pthread_join failed: %d", rc);
  }
  // Whatever the join answered, the worker is done with this object only
  // once it says so.
  const uint32_t perSecond = ndk::rt::gettickspersecond() ? ndk::rt::gettickspersecond() : 1000;
  const uint32_t begin = ndk::rt::getticks();
  while (!exited_) {
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. A tick rate of 0 is replaced by 1000 above, so the limit is never zero for lack of
    // a rate.
    if (ndk::rt::getticks() - begin > kStopTimeoutS * perSecond) {
      ndk::rt::ndk_log_printf(0, "bridge worker did not stop");
      corlay::crash(kWorkerSource, __LINE__, "stop");
    }
    ndk::rt::usleep(1000);
  }
  thread_ = 0;
  started_ = false;
}

void* BridgeWorker::threadMain(void* self) {
  auto* worker = static_cast<BridgeWorker*>(self);
  worker->run();
  // This must be the thread's last use of the object: as soon as stop() sees it, the owner may
  // destroy the worker.
  worker->exited_ = true;
  return nullptr;
}

void BridgeWorker::run() {
  // Polls are bounded so that a stop request is seen without the channel
  // being closed under the poll.
  constexpr int kPollSliceMs = 100;
  while (!stop_) {
    ndk::pollfd p{fd_, ndk::NDK_POLLIN, 0};
    int r = ndk::rt::poll(&p, 1, kPollSliceMs);
    if (r < 0) {
      int e = ndk::rt::get_errno();
      if (e == ndk::NDK_EAGAIN) continue;
      ndk::rt::ndk_log_printf(0, "poll failed: %d", e);
      if (e == ndk::NDK_EBADF) break;
      ndk::rt::usleep(10000);
      continue;
    }
    if (r == 0) continue;
    if (p.revents & ndk::NDK_POLLNVAL) {
      bridge_->peerLost("the peer has gone", false);
      break;
    }
    bool queued = false, lost = false;
    // Drains the channel until it is empty, then sends one wake-up for the whole batch. A dropped
    // datagram does not end the draining, and one for which the filter returns true is not queued.
    for (;;) {
      BridgeDatagram d;
      Receive got = BridgeConnection::receiveDatagramEx(fd_, bridge_->fifo_, &d);
      if (got == Receive::kNone) break;
      if (got == Receive::kClosed) {
        lost = true;
        break;
      }
      if (got == Receive::kDropped) {
        if (stop_) break;
        continue;
      }
      if (filter_ && filter_(&d, context_)) continue;
      bridge_->queueDatagram(d);
      queued = true;
      if (stop_) break;
    }
    if (lost) {
      bridge_->peerLost("the peer has gone", false);
      break;
    }
    if (queued) bridge_->notify();
    // A hang-up with nothing left to read.
    if ((p.revents & (ndk::NDK_POLLHUP | ndk::NDK_POLLERR)) && !queued) {
      bridge_->peerLost("the peer has gone", false);
      break;
    }
  }
  // The thread ends only once it is stopped: until then nobody else can be
  // given its id, which stop() joins.
  if (!stop_) bridge_->waitForStop();
}

}  // namespace halvern::bridge
