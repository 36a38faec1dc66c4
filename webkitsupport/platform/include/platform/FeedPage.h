// The HTML page that the browser shows in place of a news feed: a head with
// the character set and a viewport for the handset's screen, the feed's
// title and description, and one block per item with its link, author,
// categories, date, content and first enclosure. The page is UTF-8.
//
// Feed texts never become markup by accident: plain texts (titles,
// authors, categories, dates, file names) are escaped, links keep only
// http, https, mailto and relative URLs, and descriptions and contents keep
// an allow-list of text markup, lists, tables, links and images.
#pragma once

#include "nativedk/runtime.h"
#include "platform/FeedParser.h"

namespace Aurel::Platform {

// Texts inserted into every page as they are: the style sheet and the
// script (the feed filter stream leaves both empty).
struct FeedPageParts {
  ndk::rt::String styleSheet;
  ndk::rt::String script;
};

// Builds the page of `feed` into `page` (replacing what it held).
void renderFeedPage(ndk::rt::String& page, const FeedPageParts& parts, const FeedParser::Feed& feed);

}  // namespace Aurel::Platform
