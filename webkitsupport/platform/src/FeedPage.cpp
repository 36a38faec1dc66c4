// The feed page.
#include "platform/FeedPage.h"

#include "FeedHtml.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kUntitledFeed = "Untitled Feed";
constexpr const char* kUntitledEntry = "Untitled Entry";

// Only images, audio and video get a word of their own; kApplication, kOther and kUnknown share
// the default, so "application/pdf" reads "Unknown Content".
const char* kindWord(int32_t kind) {
  switch (kind) {
    case FeedParser::Enclosure::kImage: return "Image";
    case FeedParser::Enclosure::kAudio: return "Audio";
    case FeedParser::Enclosure::kVideo: return "Video";
    default: return "Unknown Content";
  }
}

// The fallback goes in unescaped, so it must be a literal without markup characters; only the
// feed's text passes through appendText.
void appendTextOr(ndk::rt::String& out, const ndk::rt::String& text, const char* fallback) {
  if (text.empty()) out += fallback;
  else FeedHtml::appendText(out, text);
}

void appendItem(ndk::rt::String& p, const FeedParser::Item& item, const FeedParser::Feed& feed,
                FeedHtml::Sanitizer& sanitizer) {
  p += "<div id=\"\" class=\"article\">\n<a href=\"";
  FeedHtml::appendUrl(p, item.link);
  p += "\"><b>";
  appendTextOr(p, item.title, kUntitledEntry);
  p += "</b></a>\n<br />";
  // The entry's own author wins and the feed's stands in for a missing one; the line is left out
  // when both are empty.
  const ndk::rt::String& author = item.author.empty() ? feed.author : item.author;
  if (!author.empty()) {
    p += "By <b>";
    FeedHtml::appendText(p, author);
    p += "</b> ";
  }
  if (!item.categories.empty()) {
    p += item.author.empty() ? "Under " : "under ";
    for (size_t i = 0; i < item.categories.size(); ++i) {
      if (i) p += ", ";
      p += "<b>";
      FeedHtml::appendText(p, item.categories[i]);
      p += "</b>";
    }
  }
  p += "<br />";
  FeedHtml::appendText(p, item.published);
  p += "<br />";
  sanitizer.append(p, item.content);
  p += "<br />";
  if (!item.enclosures.empty()) {
    // Only the first enclosure is shown, however many the item holds; front() needs the emptiness
    // test above.
    const FeedParser::Enclosure& e = item.enclosures.front();
    p += "<br /><a href=\"";
    FeedHtml::appendUrl(p, e.url);
    p += "\">Embedded ";
    p += kindWord(e.kind());
    p += " Source: ";
    FeedHtml::appendText(p, FeedParser::fileNameOf(e.url));
    p += "</a><br /><br />";
  }
  p += "<br /></div>\n";
}

}  // namespace

// Replaces whatever `p` held. The style sheet and script of `parts` go in as they are, unlike the
// feed's texts, which are escaped or sanitized. One sanitizer serves the description and all
// items, so its parser context is shared.
void renderFeedPage(ndk::rt::String& p, const FeedPageParts& parts, const FeedParser::Feed& feed) {
  FeedHtml::Sanitizer sanitizer;
  p.clear();
  p += "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />";
  p += "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable= no\">";
  p += "<title>";
  // The title tries the feed's title, then its link, then the fixed text; the heading below skips
  // the link step.
  appendTextOr(p, feed.title.empty() ? feed.link : feed.title, kUntitledFeed);
  p += "</title><style>";
  p += parts.styleSheet;
  p += "</style></head><body><script type=\"text/javascript\">\n";
  p += parts.script;
  p += "</script>";
  p += "<h2>";
  if (!feed.link.empty()) {
    p += "<a href=\"";
    FeedHtml::appendUrl(p, feed.link);
    p += "\">";
  }
  appendTextOr(p, feed.title, kUntitledFeed);
  // Tests the same condition as the opening tag, so the anchor is closed exactly when it was
  // opened.
  if (!feed.link.empty()) p += "</a>";
  p += "</h2>";
  if (!feed.description.empty()) {
    p += "<p>";
    sanitizer.append(p, feed.description);
    p += "</p>";
  }
  for (const FeedParser::Item* item : feed.items) appendItem(p, *item, feed, sanitizer);
  p += "</body></html>\n";
}

}  // namespace Aurel::Platform
