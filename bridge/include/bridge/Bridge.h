// One duplex channel to the managed-code side ("/services/jvm"): connect
// handshake, the worker thread that receives datagrams and queues them, the
// wake-up FIFO that wakes the main loop, and the message layer (dispatch,
// messages, requests, replies, modal and blocking waits).
// The host's start-up creates the page and data bridges with it; the player
// and the handlers send, reply and wait through them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "bridge/DataList.h"
#include "bridge/Datagram.h"
#include "bridge/Fifo.h"
#include "bridge/IOMultiplexer.h"
#include "ndk/pthread.h"
#include "util/Sync.h"

namespace halvern::bridge {

class Bridge;

class BridgeWorker {
 public:
  // Consumes a received datagram (true) on the worker thread.
  using Filter = bool (*)(BridgeDatagram* datagram, void* context);

  // The worker's stack, supplied by the system.
  static constexpr size_t kStackSize = 65536;
  // How long stop() waits for the worker to finish its current step.
  static constexpr uint32_t kStopTimeoutS = 10;

  BridgeWorker() = default;
  virtual ~BridgeWorker();
  void setConnection(int fd, Bridge* bridge);
  // Starts the thread through the root task's thread services; the caller
  // and the worker are threads of the root task.
  void start();
  // Asks the worker to stop and joins it.
  void stop();
  void setFilter(Filter filter, void* context);
  bool started() const { return started_; }
  bool stopRequested() const { return stop_; }

 private:
  static void* threadMain(void* self);
  void run();
  int fd_ = -1;
  Bridge* bridge_ = nullptr;
  ndk::pthread_t thread_ = 0;
  Filter filter_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stop_{false};
  // Set by the worker as the last thing it does with this object.
  std::atomic<bool> exited_{true};
  bool started_ = false;
};

struct IncomingRequest {
  uint16_t type;
  int8_t id;
  bool answered;
};

class WaitingDatagram {
 public:
  virtual ~WaitingDatagram() { delete[] datagram.getLargeBuffer(); }
  BridgeDatagram datagram;
  bool replied = false;
  uint32_t owner = 0;
  bool disposed = false;
};

class Bridge : public corlay::IOMuxed {
 public:
  static constexpr size_t kBackPressure = 1024;
  static constexpr int kConnectTimeoutMs = 120000;
  // How long a header write waits for the peer to make room: a peer that
  // takes nothing for that long is treated as gone, so that a send never
  // holds the main loop for ever.
  static constexpr int kSendTimeoutMs = 30000;

  explicit Bridge(int channel);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  int16_t prepareForPoll(bool& allowIdleWork, bool& allowTimers, bool& didWork) override;
  void handlePollEvents(int16_t revents) override;
  virtual void onRemoteDisconnect() {}
  virtual void onMessageReceived(uint16_t type, DataListReader& reader) {}
  virtual void onRequestReceived(uint16_t type, DataListReader& reader, DataListWriter& writer) {}
  virtual uint64_t getBridgeId() { return 0; }

  bool connect();
  void disconnect();
  bool isConnected() const { return channelFd_ >= 0; }
  int getChannel() const { return channel_; }
  void lock() { cond_.lock(); }
  void unlock() { cond_.unlock(); }
  void notify();
  BridgeWorker& worker() { return worker_; }

  // ---- message layer ----
  bool postMessage(uint16_t type, DataListWriter& writer);
  bool sendRequest(uint16_t type, DataListWriter& writer, DataListReader& reader, uint32_t owner,
                   bool modal);
  bool sendRequest(uint16_t type, DataListWriter& writer, DataListReader& reader) {
    return sendRequest(type, writer, reader, 0, false);
  }
  void postReply(IncomingRequest& request, DataListWriter& writer);
  uint16_t peekPendingType();
  void markOwnerDisposed(uint32_t owner);
  const std::vector<IncomingRequest*>& requestStack() const { return requestStack_; }
  size_t queuedCount();
  bool processPendingDatagram();
  // Tests: the time-out of the handshake's two steps, and of a send.
  void setConnectTimeout(int ms) { connectTimeout_ = ms; }
  void setSendTimeout(int ms) { sendTimeout_ = ms; }

 protected:
  // Called on the worker thread for every received datagram; the default
  // queues it (or hands it to an armed blocking wait).
  void queueDatagram(const BridgeDatagram& d);

 private:
  friend class BridgeWorker;
  struct HandOver {
    BridgeDatagram header;
    uint16_t type = 0;
    int8_t id = 0;
    bool arrived = false;
    bool waiting = false;
  };

  bool postDatagramInternal(uint16_t type, DataListWriter& writer, int8_t id, bool isReply);
  void dispatch(BridgeDatagram& d);
  static void prepDatagramReturnValues(BridgeDatagram& d, DataListReader* reader);
  int8_t allocateRequestId();
  bool modalWaitForSpecificDatagram(uint16_t type, int8_t id, uint32_t owner,
                                    DataListReader& reader);
  bool blockingWait(uint16_t type, int8_t id, DataListReader& reader);
  bool takeQueuedReply(int8_t id, uint16_t type, BridgeDatagram* out);
  // The peer has gone, or takes nothing more (`why`, logged once): no reply
  // can come, later sends fail at once, and the main thread ends the bridge
  // through the hang-up path, first thing when `urgent` (a send found it),
  // else after what the peer sent before it went.
  void peerLost(const char* why, bool urgent);
  // The worker after losing its peer: waits (bounded slices) for stop.
  void waitForStop();
  // Wakes a worker waiting on the condition.
  void wakeWorker();
  void failWaits();
  bool connectSteps();

  int channel_;
  int channelFd_ = -1;
  int wakeWriteFd_ = -1;
  Fifo* fifo_ = nullptr;
  std::deque<BridgeDatagram> queue_;
  corlay::Mutex sendMutex_;
  // The bridge lock and the back-pressure condition (bounded waits: a
  // waiter re-checks what it waits for after each slice).
  corlay::Condition cond_;
  std::map<int8_t, WaitingDatagram*> waiting_;
  std::vector<int8_t> dispatchStack_;
  std::vector<IncomingRequest*> requestStack_;
  BridgeWorker worker_;
  char fifoPath_[48] = {0};
  int8_t nextRequestId_ = -1;
  HandOver handOver_;
  uint8_t* area_ = nullptr;
  bool workerEnded_ = false;  // under the bridge lock: no reply can come
  bool closedQueued_ = false;  // under the bridge lock: the hang-up is queued
  bool shutdown_ = false;     // the worker is asked to stop
  // Set once the peer is lost; a send waiting for room gives up on it.
  std::atomic<bool> peerLost_{false};
  std::atomic<bool> abandonSend_{false};
  int connectTimeout_ = kConnectTimeoutMs;
  int sendTimeout_ = kSendTimeoutMs;
};

}  // namespace halvern::bridge
