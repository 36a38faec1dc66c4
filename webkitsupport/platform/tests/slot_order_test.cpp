// The virtual slots of the interfaces the engine calls through (or that call
// the engine) stand in the order the engine was built against: a slot that
// moved would call the wrong operation across the engine's boundary. A
// pointer to a virtual member is, in the Itanium C++ ABI, one plus the
// slot's byte offset in the virtual table.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TimerImpl.h"
#include "platform/ActivationListeners.h"
#include "platform/Client.h"
#include "platform/FilterStream.h"
#include "platform/HttpStreamDebugger.h"
#include "platform/IStream.h"
#include "platform/IStreamListener.h"
#include "platform/NetworkStreamFactory.h"
#include "platform/SharedTimer.h"

namespace {

using namespace Aurel::Platform;

struct Slot {
  const char* name;
  long slot;      // in the table of the class named
  long adjusted;  // bytes to the base whose table it is (0: the primary)
};

template <typename M>
Slot slotOf(const char* name, M member) {
  struct {
    uintptr_t pointer;
    ptrdiff_t adjust;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  return {name, long((raw.pointer - 1) / sizeof(void*)), long(raw.adjust)};
}

void expectSlots(const std::vector<Slot>& got, const std::vector<long>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].slot, want[i]) << got[i].name;
    EXPECT_EQ(got[i].adjusted, 0) << got[i].name;
  }
}

TEST(SlotOrder, TheStreamInterfaces) {
  // Slots 0 and 1 are the destructors.
  expectSlots({slotOf("setRequest", &IStream::setRequest), slotOf("open", &IStream::open),
               slotOf("cancel", &IStream::cancel), slotOf("setListener", &IStream::setListener),
               slotOf("listener", &IStream::listener)},
              {2, 3, 4, 5, 6});
  expectSlots({slotOf("notifyStatus", &IStreamListener::notifyStatus),
               slotOf("notifyEvent", &IStreamListener::notifyEvent),
               slotOf("notifyHeader", &IStreamListener::notifyHeader),
               slotOf("notifyData", &IStreamListener::notifyData),
               slotOf("notifyDone", &IStreamListener::notifyDone)},
              {0, 1, 2, 3, 4});
  // The filter's own table: the listener's five, its destructors (5, 6),
  // then its own and the stream's operations.
  expectSlots({slotOf("notifyStatus", &FilterStream::notifyStatus), slotOf("notifyDone", &FilterStream::notifyDone),
               slotOf("setWrappedStream", &FilterStream::setWrappedStream),
               slotOf("wrappedStream", &FilterStream::wrappedStream), slotOf("setRequest", &FilterStream::setRequest),
               slotOf("open", &FilterStream::open), slotOf("cancel", &FilterStream::cancel)},
              {0, 4, 7, 8, 9, 10, 11});
  expectSlots({slotOf("createStream", &NetworkStreamFactory::createStream)}, {0});
}

TEST(SlotOrder, TheClientAndTheDebugger) {
  expectSlots({slotOf("reportOutOfMemory", &Client::reportOutOfMemory),
               slotOf("reportLowMemory", &Client::reportLowMemory),
               slotOf("getCookieString", &Client::getCookieString),
               slotOf("setCookieString", &Client::setCookieString),
               slotOf("createGeoTracker", &Client::createGeoTracker),
               slotOf("destroyGeoTracker", &Client::destroyGeoTracker),
               slotOf("suspendGeoTracker", &Client::suspendGeoTracker),
               slotOf("resumeGeoTracker", &Client::resumeGeoTracker),
               slotOf("willRunNestedEventLoop", &Client::willRunNestedEventLoop),
               slotOf("processNextMessage", &Client::processNextMessage),
               slotOf("scheduleCallOnMainThread", &Client::scheduleCallOnMainThread),
               slotOf("logEvent", &Client::logEvent),
               slotOf("isDebugFilteringNeeded", &Client::isDebugFilteringNeeded),
               slotOf("getHttpStreamDebugger", &Client::getHttpStreamDebugger)},
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  expectSlots({slotOf("statusEvent", &HttpStreamDebugger::statusEvent),
               slotOf("headerEvent", &HttpStreamDebugger::headerEvent),
               slotOf("dataEvent", &HttpStreamDebugger::dataEvent),
               slotOf("doneEvent", &HttpStreamDebugger::doneEvent),
               slotOf("streamStarted", &HttpStreamDebugger::streamStarted),
               slotOf("intercept", &HttpStreamDebugger::intercept),
               slotOf("attachListener", &HttpStreamDebugger::attachListener),
               slotOf("openIntercepted", &HttpStreamDebugger::openIntercepted),
               slotOf("cancelIntercepted", &HttpStreamDebugger::cancelIntercepted)},
              {0, 1, 2, 3, 4, 5, 6, 7, 8});
}

TEST(SlotOrder, TheListenersOfTheTimer) {
  expectSlots({slotOf("hibernated", &HibernationListener::hibernated),
               slotOf("wokeUp", &HibernationListener::wokeUp),
               slotOf("deactivated", &ActivationListener::deactivated),
               slotOf("activated", &ActivationListener::activated),
               slotOf("fireTimers", &TimerClient::fireTimers)},
              {0, 1, 0, 1, 0});
  // The shared timer: a hibernation listener first, whose table goes on
  // with the activation listener's two.
  expectSlots({slotOf("hibernated", &TimerImpl::hibernated), slotOf("wokeUp", &TimerImpl::wokeUp),
               slotOf("deactivated", &TimerImpl::deactivated), slotOf("activated", &TimerImpl::activated)},
              {0, 1, 2, 3});
}

}  // namespace
