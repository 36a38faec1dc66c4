// Test equipment: a graphics context that records the drawing calls it
// gets, with the state at the time of each call.
#pragma once
#include <cstdint>
#include <vector>

#include "vornrender/graphicscontext.h"

// Stores each drawing call as a Call in the order received and draws nothing. The colours and the
// pen height are read from the base class when the call arrives, so later state changes do not
// alter earlier records. BeginDraw and EndDraw only count and add no entry to the list. A test
// sets beginError or failWith beforehand to choose the answers, then reads the calls list directly
// or through Of.
class RecordingContext : public VornRender::CGraphicsContext {
 public:
  enum TKind { KBitmap, KFillRect, KOutline, KDecoration };
  struct Call {
    TKind kind = KBitmap;
    int32_t x = 0, y = 0;       // bitmap position; decoration start
    int32_t x2 = 0, y2 = 0;     // decoration end
    int32_t width = 0, height = 0;
    VornBase::TRect rect{};     // FillRect
    int32_t decoration = 0;     // the decoration kind
    int32_t contours = 0, points = 0;
    uint32_t foreground = 0;
    VornBase::TFixed penHeight = 0;
  };

  explicit RecordingContext(VornRender::CRenderingEngine* engine) : CGraphicsContext(engine) {}
  int32_t Kind() const override { return VornRender::KContextBitmap; }
  int32_t Flush() override { return 0; }
  int32_t DrawBitmap(const VornRender::TBitmap& b, int32_t x, int32_t y) override {
    // Only size and position are kept, not pixels, so the bitmap need not outlive the call.
    Call c;
    c.kind = KBitmap;
    c.x = x;
    c.y = y;
    c.width = b.width;
    c.height = b.height;
    c.foreground = ForegroundColor();
    calls.push_back(c);
    return failWith;
  }
  int32_t FillRect(const VornBase::TRect& r, int32_t useForeground) override {
    Call c;
    c.kind = KFillRect;
    c.rect = r;
    // Holds the colour that the fill would use, so for a background fill this field contains the
    // background colour.
    c.foreground = useForeground ? ForegroundColor() : BackgroundColor();
    calls.push_back(c);
    return failWith;
  }
  using CGraphicsContext::DrawOutline;
  // The three unnamed integers are not recorded, and foreground stays 0. A null offset leaves x
  // and y at 0, just like an offset of (0, 0).
  int32_t DrawOutline(const VornRender::MPath& path, int32_t, int32_t, int32_t,
                      const VornBase::TPoint* offset) override {
    Call c;
    c.kind = KOutline;
    c.contours = path.ContourCount();
    for (int32_t i = 0; i < c.contours; ++i) {
      const VornRender::TOutlinePoint *b, *e;
      path.GetContour(i, &b, &e);
      // e points one past the last point, so the difference is the number of points in the
      // contour.
      c.points += int32_t(e - b);
    }
    if (offset) {
      c.x = offset->iX;
      c.y = offset->iY;
    }
    calls.push_back(c);
    return failWith;
  }
  int32_t DrawDecoration(int32_t kind, const VornBase::TPoint& s,
                         const VornBase::TPoint& e) override {
    Call c;
    c.kind = KDecoration;
    c.decoration = kind;
    c.x = s.iX;
    c.y = s.iY;
    c.x2 = e.iX;
    c.y2 = e.iY;
    c.foreground = ForegroundColor();
    c.penHeight = PenHeight();
    calls.push_back(c);
    return failWith;
  }
  int32_t BeginDraw() override {
    // Counted even when beginError makes the call fail, so begins can exceed ends.
    ++begins;
    return beginError;
  }
  int32_t EndDraw() override {
    ++ends;
    return 0;
  }

  std::vector<Call> Of(TKind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.kind == kind) out.push_back(c);
    return out;
  }

  std::vector<Call> calls;
  int32_t begins = 0, ends = 0;
  int32_t beginError = 0;
  // Answered by the four drawing calls, which are still recorded when it is non-zero.
  int32_t failWith = 0;
};
