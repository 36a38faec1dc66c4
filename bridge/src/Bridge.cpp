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

void freePayload(BridgeDatagram& d) {
  delete[] d.getLargeBuffer();
  d.setLargeBuffer(nullptr);
}

bool makeDir(const char* path, const char* label) {
  if (ndk::rt::mkdir(path, 0777) == 0) return true;
  int e = ndk::rt::get_errno();
  if (e == ndk::NDK_EEXIST) return true;
  ndk::rt::ndk_log_printf(0, "failed to create %s: %d", label, e);
  return false;
}
}  // namespace

Bridge::Bridge(int channel) : m_channel(channel) {
  BridgeManager::getInstance()->registerBridge(channel, this);
}

Bridge::~Bridge() {
  disconnect();
  BridgeManager::getInstance()->unregisterBridge(m_channel);
  if (m_muxer) m_muxer->forget(this);
}

// ---- connecting -----------------------------------------------------------------

bool Bridge::connect() {
  if (m_channelFd >= 0) {
    ndk::rt::ndk_log_printf(0, "bridge::connect started off with m_channelID: %d", m_channelFd);
    corlay::crash(kSource, __LINE__, "connect");
  }
  if (!BridgeManager::getInstance()->isRegistered(m_channel)) {
    ndk::rt::ndk_log_printf(0, "bridge %d cannot connect again", m_channel);
    return false;
  }
  if (!makeDir("/sys", "/sys dir") || !makeDir("/sys/fifo", "/sys/fifo dir") || !makeDir("/sys/sem", "/sys/sem dir"))
    return false;
  std::snprintf(m_fifoPath, sizeof m_fifoPath, "/sys/fifo/bridge_%x_%x", unsigned(m_channel), unsigned(ndk::rt::getpid()));
  // Something other than a FIFO left at the path would poll readable for
  // ever: replace it.
  if (!ndk::rt::is_fifo(m_fifoPath)) ndk::rt::unlink(m_fifoPath);
  if (ndk::rt::mkfifo(m_fifoPath, 0600) != 0 && ndk::rt::get_errno() != ndk::NDK_EEXIST) {
    ndk::rt::ndk_log_printf(0, "failed to create %s: %d", "pipe", ndk::rt::get_errno());
    m_fifoPath[0] = 0;
    return false;
  }
  if (!connectSteps()) {
    disconnect();
    return false;
  }
  return true;
}

bool Bridge::connectSteps() {
  m_fd = ndk::rt::open(m_fifoPath, ndk::NDK_O_RDONLY | ndk::NDK_O_NONBLOCK, 0);
  if (m_fd < 0) {
    ndk::rt::ndk_log_printf(0, "failed to open fifo for reading: %d", ndk::rt::get_errno());
    return false;
  }
  m_wakeWriteFd = ndk::rt::open(m_fifoPath, ndk::NDK_O_WRONLY | ndk::NDK_O_NONBLOCK, 0);
  if (m_wakeWriteFd < 0) {
    ndk::rt::ndk_log_printf(0, "failed to open fifo for writing: %d", ndk::rt::get_errno());
    return false;
  }
  m_channelFd = ndk::rt::open("/services/jvm", ndk::NDK_O_RDWR, 0);
  if (m_channelFd < 0) {
    ndk::rt::ndk_log_printf(0, "channel open failed: %d", ndk::rt::get_errno());
    return false;
  }
  // Reads of the channel must not wait: the worker drains it until it is
  // empty, and the handshake's time-outs poll.
  ndk::rt::set_nonblocking(m_channelFd);

  BridgeManager* manager = BridgeManager::getInstance();
  manager->lockBridgeManager();
  m_area = manager->getBridgeMemoryAddress(m_channel);
  m_fifo = new (std::nothrow) Fifo();
  if (!m_fifo) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "connect");
  }
  m_fifo->initialize(true, m_channel, ndk::rt::getpid(), m_area, manager->getSegmentSize(m_channel), false, true,
                     nullptr, nullptr);
  if (!m_fifo->isInitialized()) {
    delete m_fifo;
    m_fifo = nullptr;
    ndk::rt::ndk_log_printf(0, "Failed to create fifo");
    return false;
  }

  DataListWriter w;
  w.writeInt32(m_channel);
  uint64_t id = getBridgeId();
  w.writeBytes(&id, 8);
  w.writeInt32(int32_t(manager->getShmemSize()));
  w.writeInt32(int32_t(manager->getSegmentSize(m_channel)));
  w.writeInt32(int32_t(manager->getOffset(m_channel)));
  BridgeDatagram create;
  create.setSystem(true);
  create.setType(kSysCreate);
  create.setInlinePayload(w.data(), w.size());
  if (!BridgeConnection::sendDatagram(m_channelFd, create, m_connectTimeout)) {
    ndk::rt::ndk_log_printf(0, "bridge connection failed to send bridge create message to jvm");
    return false;
  }
  BridgeDatagram ack;
  if (!BridgeConnection::receiveDatagramBlocking(m_channelFd, m_fifo, &ack, m_connectTimeout)) {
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
  DataListReader r;
  prepDatagramReturnValues(ack, &r);
  if (r.readInt32() != 1) {
    ndk::rt::ndk_log_printf(0, "bridge connection request was rejected by jvm");
    return false;
  }
  {
    corlay::ScopedLock g(m_cond.mutex());
    m_workerEnded = false;
    m_shutdown = false;
  }
  m_worker.setConnection(m_channelFd, this);
  m_worker.start();
  return true;
}

void Bridge::disconnect() {
  // The worker goes first: it may be waiting on the back-pressure condition
  // or polling the channel, and the channel must stay open until it is out.
  {
    corlay::ScopedLock g(m_cond.mutex());
    m_shutdown = true;
    m_cond.broadcast();
  }
  m_worker.stop();
  {
    // A thread posting a message holds the send mutex while it uses the
    // channel and the FIFO.
    corlay::ScopedLock send(m_sendMutex);
    if (m_channelFd >= 0) {
      ndk::rt::close(m_channelFd);
      m_channelFd = -1;
    }
    if (m_fifo) {
      delete m_fifo;
      m_fifo = nullptr;
    }
  }
  BridgeManager::getInstance()->unregisterBridge(m_channel);
  if (m_fd >= 0) {
    ndk::rt::close(m_fd);
    m_fd = -1;
  }
  if (m_wakeWriteFd >= 0) {
    ndk::rt::close(m_wakeWriteFd);
    m_wakeWriteFd = -1;
  }
  if (m_fifoPath[0]) {
    ndk::rt::unlink(m_fifoPath);
    m_fifoPath[0] = 0;
  }
  failWaits();
  corlay::ScopedLock g(m_cond.mutex());
  m_workerEnded = true;
  for (BridgeDatagram& d : m_queue) freePayload(d);
  m_queue.clear();
}

void Bridge::failWaits() {
  for (auto& [id, w] : m_waiting) w->disposed = true;
}

void Bridge::notify() {
  if (m_wakeWriteFd < 0) return;
  char x = 'x';
  BridgeConnection::writeNonBlocking(m_wakeWriteFd, &x, 1);
}

// ---- the queue ------------------------------------------------------------------

void Bridge::queueDatagram(const BridgeDatagram& d) {
  corlay::ScopedLock g(m_cond.mutex());
  HandOver& h = m_handOver;
  if (h.waiting && !h.arrived && d.hasRequestId() && d.isReply() && !d.isSystem() && d.getRequestId() == h.id &&
      d.getType() == h.type) {
    h.header = d;
    h.arrived = true;
    return;
  }
  m_queue.push_back(d);
  if (m_queue.size() > kBackPressure) {
    notify();
    // Never while a blocking wait is armed: its reply may be behind.
    while (m_queue.size() > kBackPressure && !m_shutdown && !m_handOver.waiting && !m_worker.stopRequested())
      m_cond.waitFor(kBackPressureSliceMs);
  }
}

void Bridge::waitForStop() {
  corlay::ScopedLock g(m_cond.mutex());
  while (!m_shutdown && !m_worker.stopRequested()) m_cond.waitFor(kIdleSliceMs);
}

void Bridge::wakeWorker() {
  corlay::ScopedLock g(m_cond.mutex());
  m_cond.broadcast();
}

void Bridge::workerLost() {
  ndk::rt::ndk_log_printf(0, "bridge %d: the peer has gone", m_channel);
  {
    corlay::ScopedLock g(m_cond.mutex());
    m_workerEnded = true;
    // The main thread ends the bridge through the system path.
    BridgeDatagram closed;
    closed.setSystem(true);
    closed.setType(kSysClosed);
    m_queue.push_back(closed);
  }
  notify();
}

size_t Bridge::queuedCount() {
  corlay::ScopedLock g(m_cond.mutex());
  return m_queue.size();
}

uint16_t Bridge::peekPendingType() {
  corlay::ScopedLock g(m_cond.mutex());
  return m_queue.empty() ? 0 : m_queue.front().getType();
}

bool Bridge::processPendingDatagram() {
  BridgeDatagram d;
  {
    corlay::ScopedLock g(m_cond.mutex());
    if (m_queue.empty()) return false;
    size_t size = m_queue.size();
    d = m_queue.front();
    m_queue.pop_front();
    if (size > kBackPressure) m_cond.signal();
  }
  dispatch(d);
  return true;
}

int16_t Bridge::prepareForPoll(bool& allowIdleWork, bool& allowTimers, bool& didWork) {
  bool did = processPendingDatagram();
  if (did) didWork = true;
  if (did || !m_waiting.empty()) {
    allowIdleWork = false;
    allowTimers = false;
  }
  return ndk::NDK_POLLIN;
}

void Bridge::handlePollEvents(int16_t revents) {
  if (revents & ndk::NDK_POLLIN) {
    char scratch[16];
    if (m_fd >= 0) BridgeConnection::readNonBlocking(m_fd, scratch, sizeof scratch);
    processPendingDatagram();
  }
}

// ---- dispatch ---------------------------------------------------------------------

void Bridge::prepDatagramReturnValues(BridgeDatagram& d, DataListReader* reader) {
  if (d.isLarge()) {
    uint8_t* p = d.getLargeBuffer();
    d.setLargeBuffer(nullptr);
    if (reader) reader->setBuffer(p, d.getLargeLength());
    else delete[] p;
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
    auto it = m_waiting.find(d.getRequestId());
    if (it != m_waiting.end() && !it->second->replied && !it->second->disposed &&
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
    IncomingRequest request{d.getType(), d.getRequestId(), false};
    DataListWriter writer;
    m_requestStack.push_back(&request);
    m_dispatchStack.push_back(request.id);
    onRequestReceived(request.type, reader, writer);
    m_dispatchStack.pop_back();
    m_requestStack.pop_back();
    if (!request.answered) postDatagramInternal(request.type, writer, request.id, true);
    return;
  }
  m_dispatchStack.push_back(0);
  onMessageReceived(d.getType(), reader);
  m_dispatchStack.pop_back();
}

// ---- posting ----------------------------------------------------------------------

bool Bridge::postDatagramInternal(uint16_t type, DataListWriter& writer, int8_t id, bool isReply) {
  BridgeDatagram d;
  d.setType(type);
  if (id != 0) {
    d.setHasRequestId(true);
    d.setRequestId(id);
    d.setRequest(!isReply);
  }
  size_t n = writer.size();
  const uint8_t* data = writer.data();
  if (n <= kInlinePayload) {
    d.setInlinePayload(data, n);
  } else {
    d.setLarge(true);
    d.setLargeLength(uint32_t(n));
  }
  corlay::ScopedLock g(m_sendMutex);
  if (n > 0x7FFFFFFFu) {
    ndk::rt::ndk_log_printf(0, "data length overflow");
    corlay::crash(kSource, __LINE__, "postDatagramInternal");
  }
  // A bridge without its channel (never connected, or ended) sends nothing.
  if (m_channelFd < 0 || (d.isLarge() && !m_fifo)) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    return false;
  }
  size_t sent = 0;
  if (d.isLarge()) sent = BridgeConnection::writeFifoNonBlocking(m_fifo, data, 0, n);
  if (!BridgeConnection::sendDatagram(m_channelFd, d, -1)) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    return false;
  }
  if (d.isLarge() && sent < n && !BridgeConnection::writeFifoBlocking(m_fifo, data, sent, n - sent)) {
    ndk::rt::ndk_log_printf(0, "failed to send datagram of type: %d", int(type));
    return false;
  }
  return true;
}

bool Bridge::postMessage(uint16_t type, DataListWriter& writer) { return postDatagramInternal(type, writer, 0, false); }

void Bridge::postReply(IncomingRequest& request, DataListWriter& writer) {
  postDatagramInternal(request.type, writer, request.id, true);
  request.answered = true;
}

int8_t Bridge::allocateRequestId() {
  for (int tries = 0; tries < 128; ++tries) {
    int v = int(m_nextRequestId) - 1;
    if (v < -128) v = -1;
    m_nextRequestId = int8_t(v);
    if (!m_waiting.count(m_nextRequestId)) return m_nextRequestId;
  }
  ndk::rt::ndk_log_printf(0, "no request identifier is free");
  corlay::crash(kSource, __LINE__, "allocateRequestId");
}

bool Bridge::sendRequest(uint16_t type, DataListWriter& writer, DataListReader& reader, uint32_t owner, bool modal) {
  int8_t id = (!m_dispatchStack.empty() && m_dispatchStack.back() != 0) ? m_dispatchStack.back() : allocateRequestId();
  if (!postDatagramInternal(type, writer, id, false)) return false;
  return modal ? modalWaitForSpecificDatagram(type, id, owner, reader) : blockingWait(type, id, reader);
}

bool Bridge::takeQueuedReply(int8_t id, uint16_t type, BridgeDatagram* out) {
  bool found = false;
  size_t n = m_queue.size();
  for (size_t i = 0; i < n; ++i) {
    BridgeDatagram d = m_queue.front();
    m_queue.pop_front();
    // Only a reply answers: a peer request may carry the same identifier.
    if (!found && !d.isSystem() && d.hasRequestId() && d.isReply() && d.getRequestId() == id && d.getType() == type) {
      *out = d;
      found = true;
    } else {
      m_queue.push_back(d);
    }
  }
  return found;
}

bool Bridge::modalWaitForSpecificDatagram(uint16_t type, int8_t id, uint32_t owner, DataListReader& reader) {
  BridgeDatagram early;
  bool found;
  {
    corlay::ScopedLock g(m_cond.mutex());
    found = takeQueuedReply(id, type, &early);
  }
  if (found) {
    prepDatagramReturnValues(early, &reader);
    return true;
  }
  if (m_waiting.count(id)) {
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
  m_waiting[id] = w;
  // A bridge that has lost its peer cannot be answered.
  if (!isConnected()) w->disposed = true;
  while (!w->replied && !w->disposed) {
    if (!m_muxer) {
      ndk::rt::ndk_log_printf(0, "bridge %d is not registered with a multiplexer", m_channel);
      w->disposed = true;
      break;
    }
    m_muxer->processNextMessage();
  }
  bool ok = !w->disposed && w->replied;
  if (ok) prepDatagramReturnValues(w->datagram, &reader);
  m_waiting.erase(id);
  delete w;
  return ok;
}

bool Bridge::blockingWait(uint16_t type, int8_t id, DataListReader& reader) {
  BridgeDatagram got;
  {
    corlay::ScopedLock g(m_cond.mutex());
    if (takeQueuedReply(id, type, &got)) {
      prepDatagramReturnValues(got, &reader);
      return true;
    }
    if (m_workerEnded) return false;
    m_handOver.type = type;
    m_handOver.id = id;
    m_handOver.arrived = false;
    m_handOver.waiting = true;
    m_cond.broadcast();  // a worker held by back-pressure reads on
  }
  bool ok = false;
  for (;;) {
    char x;
    // The wake-up byte is awaited in slices: the slot and the worker's end
    // are checked after each, so a wake-up lost to a full FIFO costs one.
    if (m_fd >= 0) BridgeConnection::readBlocking(m_fd, &x, 1, kWakeSliceMs);
    corlay::ScopedLock g(m_cond.mutex());
    if (m_handOver.arrived) {
      got = m_handOver.header;
      ok = true;
    } else if (!m_workerEnded && m_fd >= 0) {
      continue;
    }
    m_handOver = HandOver();
    break;
  }
  if (ok) prepDatagramReturnValues(got, &reader);
  return ok;
}

void Bridge::markOwnerDisposed(uint32_t owner) {
  for (auto& [id, w] : m_waiting)
    if (w->owner == owner) w->disposed = true;
}

// ---- worker -----------------------------------------------------------------------

BridgeWorker::~BridgeWorker() { stop(); }

void BridgeWorker::setConnection(int fd, Bridge* bridge) {
  m_fd = fd;
  m_bridge = bridge;
}

void BridgeWorker::setFilter(Filter filter, void* context) {
  m_filter = filter;
  m_context = context;
}

void BridgeWorker::start() {
  m_started = true;
  m_stop = false;
  m_exited = false;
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
  rc = ndk::rt::pthread_create(&m_thread, &attr, threadMain, this);
  ndk::rt::pthread_attr_destroy(&attr);
  if (rc != 0) {
    ndk::rt::ndk_log_printf(0, "pthread_create failed: %d", rc);
    corlay::crash(kWorkerSource, __LINE__, "start");
  }
}

void BridgeWorker::stop() {
  m_stop = true;
  if (!m_started) return;
  // A worker held by back-pressure or idle after losing its peer waits on
  // the bridge's condition.
  if (m_bridge) m_bridge->wakeWorker();
  // The root task keeps no trace of a thread that has ended: joining one
  // that ended first answers "no such thread", which is no failure here.
  if (!m_exited) {
    int rc = ndk::rt::pthread_join(m_thread, nullptr);
    if (rc != 0 && rc != ndk::NDK_ESRCH) ndk::rt::ndk_log_printf(0, "pthread_join failed: %d", rc);
  }
  // Whatever the join answered, the worker is done with this object only
  // once it says so.
  const uint32_t perSecond = ndk::rt::gettickspersecond() ? ndk::rt::gettickspersecond() : 1000;
  const uint32_t begin = ndk::rt::getticks();
  while (!m_exited) {
    if (ndk::rt::getticks() - begin > kStopTimeoutS * perSecond) {
      ndk::rt::ndk_log_printf(0, "bridge worker did not stop");
      corlay::crash(kWorkerSource, __LINE__, "stop");
    }
    ndk::rt::usleep(1000);
  }
  m_thread = 0;
  m_started = false;
}

void* BridgeWorker::threadMain(void* self) {
  auto* worker = static_cast<BridgeWorker*>(self);
  worker->run();
  worker->m_exited = true;
  return nullptr;
}

void BridgeWorker::run() {
  // Polls are bounded so that a stop request is seen without the channel
  // being closed under the poll.
  constexpr int kPollSliceMs = 100;
  while (!m_stop) {
    ndk::pollfd p{m_fd, ndk::NDK_POLLIN, 0};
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
      m_bridge->workerLost();
      break;
    }
    bool queued = false, lost = false;
    for (;;) {
      BridgeDatagram d;
      Receive got = BridgeConnection::receiveDatagramEx(m_fd, m_bridge->m_fifo, &d);
      if (got == Receive::kNone) break;
      if (got != Receive::kDatagram) {
        lost = true;
        break;
      }
      if (m_filter && m_filter(&d, m_context)) continue;
      m_bridge->queueDatagram(d);
      queued = true;
      if (m_stop) break;
    }
    if (lost) {
      m_bridge->workerLost();
      break;
    }
    if (queued) m_bridge->notify();
    // A hang-up with nothing left to read.
    if ((p.revents & (ndk::NDK_POLLHUP | ndk::NDK_POLLERR)) && !queued) {
      m_bridge->workerLost();
      break;
    }
  }
  // The thread ends only once it is stopped: until then nobody else can be
  // given its id, which stop() joins.
  if (!m_stop) m_bridge->waitForStop();
}

}  // namespace halvern::bridge
