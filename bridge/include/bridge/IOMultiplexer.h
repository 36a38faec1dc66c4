// The host's event loop: each step lets the registered objects prepare,
// runs at most one unit of already-due work (a queued datagram, expired
// bridge timers or the client's idle work) and otherwise blocks in poll
// until a descriptor is ready or the next bridge timer is due.
// aurel_main loops on its step; the bridges register their descriptors with
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace halvern::corlay {

class IOMultiplexer;

class IOMuxed {
 public:
  virtual ~IOMuxed() = default;
  // The poll mask wanted for the descriptor in this step (0: not polled).
  virtual int16_t prepareForPoll(bool& allowIdleWork, bool& allowTimers, bool& didWork) = 0;
  virtual void handlePollEvents(int16_t revents) = 0;

  int fd_ = -1;
  IOMultiplexer* muxer_ = nullptr;
};

class IOMultiplexerClient {
 public:
  virtual void onIteration() = 0;
  virtual bool hasPendingWork() = 0;
  virtual void doPendingWork() = 0;
};

class IOMultiplexer {
 public:
  static constexpr unsigned kMaxMuxed = 4;
  static constexpr int kMaxTimeoutMs = 64800000;  // 18 hours

  IOMultiplexer() = default;
  virtual ~IOMultiplexer() = default;
  // The process-wide instance.
  static IOMultiplexer* instance();

  void registerMuxed(IOMuxed* muxed);
  void deregisterMuxed(IOMuxed* muxed);
  void setClient(IOMultiplexerClient* client) { client_ = client; }
  IOMultiplexerClient* client() const { return client_; }
  void processNextMessage();
  size_t registeredCount() const { return muxed_.size(); }
  // Drops every entry of an object that is going away (no check).
  void forget(IOMuxed* muxed);

 private:
  IOMultiplexerClient* client_ = nullptr;
  std::map<int, IOMuxed*> muxed_;
};

}  // namespace halvern::corlay
