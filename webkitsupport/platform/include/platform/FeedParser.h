// News feed parsers: one per format (Atom, RSS 1.0, RSS 2.0). Each reads a
// UTF-8 document with libxml2 into a format-neutral feed record that the
// feed page renderer (platform/FeedPage.h) writes out as HTML. The parsers
// never load or substitute external entities, never touch the network, and
// keep every text as the document gave it (the renderer escapes).
//
// Element and attribute names are compared by their local names, lowered
// (except the RSS 1.0 root "RDF"); the text of an element is its direct
// text and CDATA children joined and trimmed. Unknown elements are skipped.
#pragma once

#include <cstdint>
#include <vector>

#include "nativedk/runtime.h"

typedef struct _xmlNode xmlNode;

namespace Aurel::Platform {

class FeedParser {
 public:
  using Text = ndk::rt::String;
  template <typename T>
  using List = std::vector<T, ndk::rt::Allocator<T>>;

  struct Item;

  // An item's attached media: url, type and length as the feed gave them.
  struct Enclosure {
    enum Kind : int32_t { kUnknown = 0, kImage = 1, kAudio = 2, kVideo = 3, kApplication = 4, kOther = 5 };
    Text url;
    Text type;
    Text length;
    // The type's part before its first "/": image, audio, video,
    // application, else (also for no "/" or nothing before it) other.
    // Computed on first request and kept.
    int32_t kind() const;

   private:
    mutable int32_t kind_ = kUnknown;
  };

  // Absent values are empty. The feed owns its items.
  struct Feed {
    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed();
    Text title;
    Text link;
    Text description;
    Text updated;
    Text author;
    Text published;
    Text id;
    Text language;
    Text ttl;
    List<Item*> items;  // document order
  };

  struct Item {
    // Adds itself to the end of the feed's item list.
    explicit Item(Feed* owner);
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    Feed* feed;
    Text title;
    Text link;
    Text content;
    Text updated;
    Text author;
    Text published;
    Text id;
    Text comments;
    List<Text> categories;
    List<Enclosure> enclosures;
  };

  FeedParser() = default;
  FeedParser(const FeedParser&) = delete;
  FeedParser& operator=(const FeedParser&) = delete;
  // Deletes the feed with its items.
  virtual ~FeedParser();
  // Reads `length` bytes of a UTF-8 document; `url` is the document's
  // address, `encoding` the name handed to libxml2. 1 when a feed was
  // found (feed() is then set), else 0. Called once per parser.
  virtual int parse(const char* data, int32_t length, const char* url, const char* encoding) = 0;

  const Feed* feed() const { return feed_; }

  // The part of `url` after its last "/"; all of it without one.
  static Text fileNameOf(const Text& url);
  // The part of `url` before its last "/"; all of it without one.
  static Text directoryOf(const Text& url);

 protected:
  // A new empty feed, owned by the parser (null when memory ran out).
  Feed* makeFeed();
  // Feeds the parser's reading of `root` and its following siblings.
  using Reader = int (*)(FeedParser* parser, xmlNode* first);
  int readDocument(const char* data, int32_t length, const char* url, const char* encoding, Reader reader);

  Feed* feed_ = nullptr;
};

class AtomParser final : public FeedParser {
 public:
  // An Atom link while it is read.
  struct Link {
    enum Kind : int32_t {
      kUnknown = 0, kAlternate = 1, kRelated = 2, kSelf = 3, kEnclosure = 4, kVia = 5, kOther = 6
    };
    Text rel;
    Text href;
    Text hreflang;
    Text type;
    Text title;
    Text length;
    // By rel: alternate (also for no rel), related, self, enclosure, via,
    // else other. Computed on first request and kept.
    int32_t kind() const;

   private:
    mutable int32_t kind_ = kUnknown;
  };

  int parse(const char* data, int32_t length, const char* url, const char* encoding) override;
  const Text& documentUrl() const { return url_; }

 private:
  static int read(FeedParser* parser, xmlNode* first);
  void readEntry(xmlNode* entry);

  Text url_;
};

class RSS10Parser final : public FeedParser {
 public:
  int parse(const char* data, int32_t length, const char* url, const char* encoding) override;

 private:
  static int read(FeedParser* parser, xmlNode* first);
};

class RSS20Parser final : public FeedParser {
 public:
  int parse(const char* data, int32_t length, const char* url, const char* encoding) override;

 private:
  static int read(FeedParser* parser, xmlNode* first);
};

}  // namespace Aurel::Platform
