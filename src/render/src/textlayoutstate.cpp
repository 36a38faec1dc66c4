// The text window of a layout over an iterator, drawing through it, moving
// by grapheme clusters, and truncation with the ellipsis.
#include "vornbase/breaks.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/layout.h"
#include "vornrender/renderingengine.h"
#include "vornrender/shaper.h"

namespace VornRender {

// ---- the text window ----

TTextLayoutState::TTextLayoutState(CRenderingEngine* engine, int32_t* err,
                                   VornBase::MIter<int32_t>* iterator,
                                   const TLayoutOptions* options) {
  *err = 0;
  // Without options the window starts at position 0 and may take as many units as a 32-bit count
  // allows.
  int32_t first = 0;
  int64_t maximum = 0x7FFFFFFF;
  if (options) {
    iOptions = *options;
    iOptionsPointer = &iOptions;
    // The window keeps up to 8 units of context on each side of the range, and the copied options
    // are rebased onto it. Start 100 and end 120 give first = 92, iOptions.start = 8, iOptions.end
    // = 28 and maximum = 36. The sums are 64-bit, so a large end or maxChars cannot overflow
    // before it is clamped.
    const int64_t start = options->start < 0 ? 0 : options->start;
    int64_t end = options->end;
    if (options->maxChars >= 0 && end > start + options->maxChars) end = start + options->maxChars;
    if (end < start) end = start;
    const int64_t before = start < 8 ? start : 8;
    first = int32_t(start - before);
    iOptions.start = int32_t(before);
    iOptions.end = int32_t(end - first > 0x7FFFFFFF ? 0x7FFFFFFF : end - first);
    maximum = end - first + 8;
    if (maximum > 0x7FFFFFFF) maximum = 0x7FFFFFFF;
  }
  char16_t* collected = nullptr;
  int32_t count = 0;
  // Only a memory failure with an engine at hand earns a second pass. The position is set again
  // because the failed collection may have moved the iterator.
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    *err = iterator->SetPosition(first);
    if (*err) return;
    *err = VornBase::CollectUtf16(iterator, iLocal, 256, &collected, &count, int32_t(maximum));
    if (*err != KErrNoMemory || attempt == 1 || !engine) break;
    // Make room once: the caches give their memory back.
    engine->Caches()->Purge();
    engine->Registry()->PurgeCaches();
  }
  if (*err) return;
  // The destructor frees iAllocated, so it must never be given the member array iLocal.
  if (collected && collected != iLocal) iAllocated = collected;
  iText = VornBase::TText(collected ? collected : iLocal, count);
}

TTextLayoutState::~TTextLayoutState() { VornBase::DeleteArray(iAllocated); }

// Metrics are cleared before anything can fail, so an error leaves them empty. The state has to
// live until LayoutText returns, as it holds the collected text and the rebased options.
int32_t DrawText(CRenderingEngine* engine, int32_t* err, VornBase::MIter<int32_t>* iterator,
                 CGraphicsContext* context, TFontHandle* font, int32_t x, int32_t y,
                 const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
                 MLayoutSink* sink) {
  *err = 0;
  if (metrics) metrics->Clear();
  TTextLayoutState state(engine, err, iterator, options);
  if (*err) return 0;
  return LayoutText(engine, err, context, font, state.Text(), x, y, state.Options(), metrics,
                    decorations, sink);
}

// ---- grapheme steps ----

int32_t MoveByClusters(VornBase::MIter<int32_t>* iterator, int32_t position, int32_t count,
                       int32_t* newPosition, int32_t* moved) {
  *newPosition = position;
  *moved = 0;
  // Both outputs already say "not moved" and are written again only at the very end, so an
  // iterator error leaves them that way.
  const int32_t length = iterator->Length();
  if (position < 0 || position > length) return VornBase::KErrPosition;
  // The break iterator works on the same iterator and may move it, so the loops below set the
  // position anew before each read.
  VornBase::TBreakIterator breaks(iterator, VornBase::kBreakGrapheme, nullptr, 0);
  // Tab, line feed and the two Unicode separators stop the skipping just as printable characters
  // do; whatever fails this test is passed over without being counted.
  auto kept = [](int32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x2028 || c == 0x2029 || VornBase::IsPrintableChar(c);
  };
  int32_t pos = position, done = 0;
  while (count > 0) {
    // Skip what is not drawn.
    while (pos < length) {
      int32_t e = iterator->SetPosition(pos);
      if (e) return e;
      int32_t c;
      if (iterator->Current(&c) || kept(c)) break;
      iterator->Next(&c);
      pos = iterator->Position();
    }
    if (pos >= length) break;
    const int32_t next = breaks.Following(pos);
    // A boundary that does not advance would loop forever. Leaving early here or at the end of the
    // text makes moved smaller than the requested count.
    if (next == VornBase::kNoBoundary || next <= pos) break;
    pos = next;
    ++done;
    --count;
  }
  while (count < 0) {
    while (pos > 0) {
      int32_t e = iterator->SetPosition(pos);
      if (e) return e;
      int32_t c;
      // Previous delivers the character in front of pos. When it is kept, pos stays behind it, so
      // that Preceding finds the start of its cluster.
      if (iterator->Previous(&c) || kept(c)) break;
      pos = iterator->Position();
    }
    if (pos <= 0) break;
    const int32_t previous = breaks.Preceding(pos);
    if (previous == VornBase::kNoBoundary || previous >= pos) break;
    pos = previous;
    --done;
    ++count;
  }
  *newPosition = pos;
  *moved = done;
  return 0;
}

// ---- truncation ----

namespace {

// Lays out without a context, only to fill m and return the width. Truncation is switched off and
// maxChars opened because start, end and width already carry the limits.
int32_t Measure(CRenderingEngine* engine, int32_t* err, TFontHandle* font,
                const VornBase::TString& text, int32_t x, int32_t y, const TLayoutOptions& base,
                int32_t start, int32_t end, int32_t width, TLayoutMetrics* m) {
  TLayoutOptions o = base;
  o.truncation = 0;
  o.start = start;
  o.end = end;
  o.maxWidth = width;
  o.maxChars = 0x7FFFFFFF;
  return LayoutTextScaled(engine, err, nullptr, font, text, x, y, &o, m, 0);
}

}  // namespace

int32_t LayoutTruncated(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                        TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                        const TLayoutOptions& options, TLayoutMetrics* metrics,
                        uint32_t decorations, MLayoutSink* sink) {
  *err = 0;
  TLayoutOptions opts = options;
  bool atStart = opts.truncation == KTruncateStart || opts.truncation == KTruncateStartSilent;
  // The flip comes before KDirectionVisualDefault is turned into KDirectionVisual below, so that
  // direction keeps its side. A right-to-left text cut at its end loses units at the start of the
  // display order.
  if (opts.direction == KDirectionRightToLeft || opts.direction == KDirectionVisual) atStart = !atStart;
  const int32_t character = opts.truncation == KTruncateStartSilent ? 0xFFFF : engine->EllipsisChar();
  if (opts.direction == KDirectionVisualDefault) opts.direction = KDirectionVisual;
  // With no width limit, or with no ellipsis character for a cut at the end, this is a plain
  // layout. A cut at the start still goes on without a character.
  if (opts.maxWidth == 0x7FFFFFFF || (character == 0xFFFF && !atStart)) {
    opts.truncation = 0;
    return LayoutTextScaled(engine, err, context, font, text, x, y, &opts, metrics, decorations, sink);
  }
  const int32_t length = text.Length();
  int32_t start = opts.start < 0 ? 0 : opts.start > length ? length : opts.start;
  int32_t end = opts.end > length ? length : opts.end < start ? start : opts.end;
  if (opts.maxChars >= 0 && opts.maxChars < end - start) {
    if (opts.direction == KDirectionRightToLeft)
      start = end - opts.maxChars;
    else
      end = start + opts.maxChars;
  }
  // The character limit is now part of start and end and must not be applied again to the
  // shortened range.
  opts.maxChars = 0x7FFFFFFF;

  // A right-to-left window is put into display order first.
  const char16_t* data = text.Data();
  char16_t* reversed = nullptr;
  int32_t capacity = 0;
  VornBase::TText window(data, length);
  if (opts.direction == KDirectionRightToLeft) {
    const char16_t* a = data + start;
    const char16_t* b = data + end;
    const int32_t e = ReverseClusters(data + start, data + end, &reversed, &capacity, &a, &b);
    if (e) {
      *err = e;
      return 0;
    }
    // From here offsets refer to the reversed copy, and the visual direction keeps the layout from
    // reversing it again. The copy is freed on each return below.
    window = VornBase::TText(reversed, end - start);
    end -= start;
    start = 0;
    opts.direction = KDirectionVisual;
  }
  const char16_t* w = window.Data();

  int32_t ellipsis = 0;
  if (character != 0xFFFF) {
    int32_t e = 0;
    if (CGlyph* g = font->GetGlyph(&e, character, 1, 0, 0, 1))
      ellipsis = VornBase::FixedToIntRound(g->iExtra ? g->iExtra->advance : g->iMetrics.advance);
  }

  TLayoutMetrics m;
  int32_t result = 0;
  bool changed = false, skipped = false;
  int32_t newStart = start, newEnd = end;
  if (atStart) {
    int32_t s = start;
    while (s < end && w[s] == u' ') ++s;
    skipped = s != start;
    result = Measure(engine, err, font, window, x, y, opts, s, end, 0x7FFFFFFF, &m);
    const int32_t overflow = result - opts.maxWidth;
    if (!*err && overflow > 0) {
      // The second pass measures how much has to go. A width of 130 with a limit of 100 and an
      // ellipsis of 10 measures 40 from the start.
      result = Measure(engine, err, font, window, x, y, opts, s, end, overflow + ellipsis, &m);
      // Every unit measured goes, the one that crossed the width included:
      // cutting only those that fitted would leave the text too wide.
      int32_t cut = s + m.unitsConsumed;
      while (cut < end && w[cut] == u' ') ++cut;
      newStart = cut;
      changed = true;
      if (character != 0xFFFF) opts.truncation = KTruncateEllipsisBefore;
    }
  } else {
    int32_t e = end;
    while (e > start && w[e - 1] == u' ') --e;
    skipped = e != end;
    result = Measure(engine, err, font, window, x, y, opts, start, e, 0x7FFFFFFF, &m);
    if (!*err && result > opts.maxWidth) {
      // Here the limit is what remains beside the ellipsis, 90 for a maximum of 100 and an
      // ellipsis of 10. Units that fitted are kept, less the spaces before the cut.
      result = Measure(engine, err, font, window, x, y, opts, start, e, opts.maxWidth - ellipsis, &m);
      int32_t cut = start + m.unitsLaidOut;
      while (cut > start && w[cut - 1] == u' ') --cut;
      newEnd = cut;
      changed = true;
      if (character != 0xFFFF) opts.truncation = KTruncateEllipsisAfter;
    }
  }
  if (*err) {
    VornBase::DeleteArray(reversed);
    return 0;
  }
  if (!changed) opts.truncation = 0;
  // If edge spaces were skipped, m lacks their width, so the full range is laid out again below
  // even without a context.
  if (!context && !changed && !skipped) {
    // The measurement of the whole text stands.
    if (metrics) *metrics = m;
    VornBase::DeleteArray(reversed);
    return m.endX;
  }
  opts.start = newStart;
  opts.end = newEnd;
  opts.maxWidth = 0x7FFFFFFF;
  LayoutTextScaled(engine, err, context, font, window, x, y, &opts, &m, decorations, sink);
  VornBase::DeleteArray(reversed);
  if (metrics) *metrics = m;
  return m.endX;
}

}  // namespace VornRender
