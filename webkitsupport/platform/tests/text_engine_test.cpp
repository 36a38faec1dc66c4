// The font configuration over a recording engine: the engine's set-up, the
// delegate's load sequence, the options and log lines, the cache purge and
// the warm-up steps.
#include <cstring>
#include <string>
#include <vector>

#include "platform/FontFile.h"
#include "platform/FontLoaderDelegateImp.h"
#include "platform/TextCodec.h"
#include "platform/TextEngine.h"
#include "platform/WarmUp.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using namespace Aurel::Platform::Text;

// Gives one char for each unit: those below 0x80 pass and others become "?", so U+00E9 gives one
// "?" and a surrogate pair two. Null gives an empty string.
std::string narrow(const char16_t* text) {
  std::string s;
  for (; text && *text; ++text) s += *text < 0x80 ? char(*text) : '?';
  return s;
}

// One call of loadFontFromStream. Tests compare whole lists of these, so a wrong order, a wrong
// option or an extra file fails just as a wrong path does.
struct Load {
  std::string path, family;  // family "<none>" when none was given
  int explicitOnly, rendering, styleNumber;
  bool operator==(const Load&) const = default;
};
// GoogleTest prints the two sides of a failed comparison through this, so a mismatch shows paths
// and options in readable form.
std::ostream& operator<<(std::ostream& os, const Load& l) {
  return os << "{" << l.path << ", " << l.family << ", " << l.explicitOnly << ", " << l.rendering
            << ", " << l.styleNumber << "}";
}

// An engine that records what it is asked. Fonts load when their file has
// bytes (error 7 otherwise, the stream then closed, as the engine does).
class RecordingEngine final : public TextAPI::Engine, public TextAPI::FontLoader {
 public:
  std::vector<std::string> calls;
  std::vector<Load> loads;
  std::vector<TextAPI::FontLoaderDelegate*> delegates;
  // Streams of the loads that succeeded. The recorder owns them until its destructor closes them;
  // a failed load has closed its stream already and must not be added, or it would be closed
  // twice.
  std::vector<TextAPI::StreamRecord> open;
  int purges = 0;

  ~RecordingEngine() override {
    for (TextAPI::StreamRecord& r : open) r.close(&r);
  }
  TextAPI::FontLoader* loader() { return this; }

  // The request is recorded before the file is read, so a load that fails is in the list too and
  // uses up an id. Ids are the length of the list, so they start again at 1 once a test clears it.
  int32_t loadFontFromStream(int32_t* id, const TextAPI::StreamRecord* stream, const char16_t* family,
                             const TextAPI::LoadOptions* options) override {
    TextAPI::StreamRecord copy = *stream;
    // The path comes from the stream's handle, which must be a FontFile, so the recorder can serve
    // only delegates that open their files that way.
    const FontFile* file = static_cast<const FontFile*>(copy.handle);
    loads.push_back({file->path(), family ? narrow(family) : "<none>", options->explicitOnly,
                     options->rendering, options->styleNumber});
    *id = int32_t(loads.size());
    uint8_t head[4];
    // An empty file stops at the size test, and one of three bytes at the read, which cannot give
    // the four bytes asked for.
    if (copy.size(&copy) <= 0 || copy.read(&copy, 0, head, 4) != 4) {
      copy.close(&copy);
      return 7;
    }
    open.push_back(copy);
    return 0;
  }
  int32_t loadFontFromFile(int32_t*, const char16_t*, const char16_t*, const TextAPI::LoadOptions*) override {
    return 4;
  }
  int32_t unloadFont(int32_t) override { return 4; }
  TextAPI::Font* createFont(int32_t* err, const TextAPI::FontDescription*) override {
    *err = 4;
    return nullptr;
  }
  // The 1 answered here is the engine's share of the total that the platform's purgeCaches()
  // returns.
  int32_t purgeCaches() override {
    ++purges;
    return 1;
  }
  void setFontLoaderDelegate(TextAPI::FontLoaderDelegate* delegate) override {
    calls.push_back("delegate");
    delegates.push_back(delegate);
  }
  int32_t addFamilySubstitution(const char16_t* line) override {
    calls.push_back("line " + narrow(line));
    return 0;
  }
  // Goes into the same list as the substitution lines, so a test can check the order between the
  // two kinds of call.
  int32_t setFamilyScripts(const char16_t* family, uint32_t mask) override {
    calls.push_back("scripts " + narrow(family) + " " + std::to_string(mask));
    return 0;
  }
  TextAPI::GraphicsContext* createGraphicsContext(int32_t* err, int32_t, void*) override {
    *err = 4;
    return nullptr;
  }
  TextAPI::GraphicsContext* createGraphicsContextEx(int32_t* err, int32_t, void*, void*, void*) override {
    *err = 4;
    return nullptr;
  }
  int32_t drawText(TextAPI::GraphicsContext*, TextAPI::Font*, const char16_t*, int32_t, double, double,
                   double, const TextAPI::DrawOptions*, TextAPI::TextMetrics*) override {
    return 4;
  }
  int32_t offsetForPosition(double, int32_t*, int32_t, TextAPI::Font*, const char16_t*, int32_t,
                            const TextAPI::DrawOptions*) override {
    return 4;
  }
  int32_t measureText(int32_t, double*, TextAPI::Font*, const char16_t*, int32_t,
                      const TextAPI::DrawOptions*) override {
    return 4;
  }
  int32_t setFontFlagMode(int32_t) override { return 1; }
  int32_t setEGLEnvironment(void*, void*, void*, void*) override { return 0; }
  int32_t setEGLContext(void*) override { return 0; }
};

RecordingEngine* g_recorder = nullptr;
int g_created = 0;
// Leaves the new engine where the tests can reach it and counts the calls, so a second creation
// would show as a g_created of 2.
TextAPI::Engine* recordingFactory(int32_t* error, int32_t, int32_t) {
  *error = 0;
  ++g_created;
  g_recorder = new RecordingEngine;
  return g_recorder;
}

// The loads expected for one font type, in the order of its files: the table's name straight after
// the folder, the type's family, and a rendering of 2 throughout.
std::vector<Load> loadsOf(int type, int explicitOnly = 0, int styleNumber = 0) {
  std::vector<Load> loads;
  FontType t = fontType(type);
  for (int32_t f = 0; f < t.fileCount; ++f) {
    loads.push_back({std::string("/sys/font/") + t.files[f], t.family, explicitOnly, 2, styleNumber});
  }
  return loads;
}

// Keeps the order of the parts, which matters because lists of loads are compared place by place.
std::vector<Load> joined(std::initializer_list<std::vector<Load>> parts) {
  std::vector<Load> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The factory has to be set before the first engine() call, since that call creates the engine and
// later ones return the same object.
std::string bootWithFonts() {
  std::string top = texttest::bootSandbox();
  texttest::installFonts(top);
  setEngineFactory(recordingFactory);
  return top;
}

TEST(FontTypes, TableOfFamiliesAndFiles) {
  int32_t files = 0;
  for (int32_t t = 0; t < kFontTypes; ++t) {
    // The first file of a type is the sum of the file counts of the types before it, so type 0
    // starts at 0 and the running sum ends at the table's total.
    EXPECT_EQ(firstFileOf(t), files) << t;
    files += fontType(t).fileCount;
  }
  EXPECT_EQ(files, 57);
  EXPECT_STREQ(fontType(10).family, "Tahoma");
  EXPECT_STREQ(fontType(10).files[1], "tahomabd");
  // Two types may share a family; the delegate's tests below rely on this pair.
  EXPECT_STREQ(fontType(5).family, fontType(4).family);
  EXPECT_STREQ(fontType(24).files[0], "WINGDNG3");
  EXPECT_STREQ(fontType(25).family, "");
  // A type out of range has no files, so loops over its fileCount do nothing.
  EXPECT_EQ(fontType(-1).fileCount, 0);
}

TEST(TextEngine, IsSetUpOnceWithTheSubstitutionsAndThai) {
  texttest::inChild([] {
    bootWithFonts();
    TextAPI::Engine* e = engine();
    ASSERT_EQ(e, g_recorder);
    EXPECT_EQ(engine(), e);
    EXPECT_EQ(g_created, 1);
    // The delegate is set first. The scripts of Tahoma are set just before the line that names
    // Tahoma as a substitute; 262144 is 1 << 18, a mask with one bit set.
    const std::vector<std::string> expected = {
        "delegate",
        "line -webkit-last-resort,QXAlpha Sans",
        "line Calibri,Arial{h=0.93},QXAlpha Sans{h=0.93}",
        "line Consolas,QXAlpha Sans Mono{h=0.93},QXAlpha Sans{h=0.93}",
        "line Candara,QXAlpha Sans{h=0.93}",
        "line DejaVu Sans,QXAlpha Sans",
        "line DejaVu Sans Mono,QXAlpha Sans Mono",
        "line DejaVu Sans Condensed,QXAlpha Sans Condensed",
        "line DejaVu Serif,QXAlpha Serif",
        "line Droid Sans,QXGlobal Sans",
        "line Droid Serif,QXGlobal Serif",
        "scripts Tahoma 262144",
        "line QXAlpha Sans,Tahoma{h=0.9}",
    };
    EXPECT_EQ(g_recorder->calls, expected);
    // The hex escape ends at the comma, which is no hex digit, so the string holds the single byte
    // 0xE9.
    EXPECT_EQ(addFamilySubstitution(e, "Caf\xE9,Arial"), 0);
    EXPECT_EQ(g_recorder->calls.back(), "line Caf?,Arial");  // each byte one unit

    // A new delegate that loads the table's files too; the old one stays.
    setAllFontsDelegate();
    ASSERT_EQ(g_recorder->delegates.size(), 2u);
    EXPECT_NE(g_recorder->delegates[0], g_recorder->delegates[1]);
  });
}

TEST(TextEngine, AnEngineThatCannotBeCreatedEndsTheProcess) {
  // Uses EXPECT_EXIT directly because inChild expects exit code 0, while here the process must end
  // with 255 and its message on standard error. The failing factory is set in the child alone.
  EXPECT_EXIT(
      {
        texttest::bootSandbox();
        setEngineFactory([](int32_t* error, int32_t, int32_t) -> TextAPI::Engine* {
          *error = 1;
          return nullptr;
        });
        engine();
      },
      ::testing::ExitedWithCode(255), "Webkit Crashed @ AurelPlatformText, 867, engine");
}

TEST(FontLoaderDelegate, FirstRequestLoadsTheBaseSetAndUnknownFiles) {
  texttest::inChild([] {
    bootWithFonts();
    sim::LogCapture log;
    log.quiet();
    root::set_logging_level(2);
    engine();
    TextAPI::FontLoaderDelegate* delegate = g_recorder->delegates[0];
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"arial"), 0);
    // Types 10, 0, 18, 5, 8 and 6 are the base set, loaded first whatever family is asked for.
    // Then comes the one file the table does not name, without a family, and last type 12, the
    // Arial that was requested.
    const std::vector<Load> expected = joined({
        loadsOf(10), loadsOf(0), loadsOf(18), loadsOf(5, 0, 10), loadsOf(8, 0, 4), loadsOf(6, 0, 1),
        {{"/sys/font/extra.ttf", "<none>", 0, 2, 0}},
        loadsOf(12),
    });
    EXPECT_EQ(g_recorder->loads, expected);
    // A base file that fails with error 7 does not stop the sequence: the folder and the requested
    // family still follow.
    EXPECT_TRUE(log.in_order({"On-demand loading font file '/sys/font/tahoma'",
                              "Loaded font from file '/sys/font/tahoma'",
                              "Error 7 loading font data from file '/sys/font/MYuenC-SemiBold-Big5HKSCS'",
                              "Loading unknown fonts in /sys/font/", "Found font file 'extra.ttf'",
                              "On-demand loading font file '/sys/font/extra.ttf'",
                              "On-demand loading font file '/sys/font/arialbi'"}));
    EXPECT_TRUE(log.contains("Found font file 'arial'"));  // seen, not loaded again
    EXPECT_EQ(log.count("Loading unknown fonts in /sys/font/"), 1u);

    // Again, in another case: nothing. Case does not matter for the match;
    // a family of two types loads the one it names first.
    g_recorder->loads.clear();
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"Arial"), 0);
    EXPECT_TRUE(g_recorder->loads.empty());
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"trebuchet ms"), 0);
    EXPECT_EQ(g_recorder->loads, loadsOf(13));
    g_recorder->loads.clear();
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"QXGlobal Sans"), 0);
    // Types 4 and 5 share this family. Type 5 came with the base set, yet the request still loads
    // type 4.
    EXPECT_EQ(g_recorder->loads, loadsOf(4));
    g_recorder->loads.clear();
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"WINGDINGS 2"), 0);
    EXPECT_EQ(g_recorder->loads, loadsOf(23, 1));  // a symbol font: explicit only
    g_recorder->loads.clear();
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"No Such Family"), 0);
    // A trailing space is not trimmed, so this is an unknown family. Unknown names answer 0 like
    // known ones; only the empty and the null name below answer 1.
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u"Arial "), 0);
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), u""), 1);
    EXPECT_EQ(delegate->familyRequested(g_recorder->loader(), nullptr), 1);
    EXPECT_TRUE(g_recorder->loads.empty());
  });
}

TEST(FontLoaderDelegate, AllFontsDelegateLoadsTheTableFilesItFinds) {
  texttest::inChild([] {
    std::string top = bootWithFonts();
    engine();
    setAllFontsDelegate();
    EXPECT_EQ(g_recorder->delegates[1]->familyRequested(g_recorder->loader(), u"QXSemitic"), 0);
    // The base set, then every file of the folder (the table's included),
    // then nothing more: QXSemitic was loaded by the base set.
    const std::vector<Load> base =
        joined({loadsOf(10), loadsOf(0), loadsOf(18), loadsOf(5, 0, 10), loadsOf(8, 0, 4), loadsOf(6, 0, 1)});
    // Has to hold before the next line, which would otherwise run its iterator past the end of the
    // list.
    ASSERT_GT(g_recorder->loads.size(), base.size());
    EXPECT_EQ(std::vector<Load>(g_recorder->loads.begin(), g_recorder->loads.begin() + long(base.size())), base);
    size_t present = 0;
    for (const auto& f : texttest::sandboxFonts()) present += f.face != "-";
    // Each file present adds one load, even those the base set has loaded already, so such a path
    // is in the list twice.
    EXPECT_EQ(g_recorder->loads.size(), base.size() + present);
    for (size_t i = base.size(); i < g_recorder->loads.size(); ++i) {
      EXPECT_EQ(g_recorder->loads[i].family, "<none>");
      EXPECT_EQ(g_recorder->loads[i].explicitOnly, 0);
    }
    // A delegate without "/sys/font" sees no entries.
    std::filesystem::remove_all(top + "/sys/font");
    // A new delegate keeps its own record of what it loaded, so it asks for the base set again
    // although the files are gone.
    FontLoaderDelegateImp fresh(false);
    g_recorder->loads.clear();
    EXPECT_EQ(fresh.familyRequested(g_recorder->loader(), u"Impact"), 0);
    // Failed loads count here: the base set is tried in full, the folder adds nothing, and the one
    // more is the file of Impact.
    EXPECT_EQ(g_recorder->loads.size(), base.size() + 1);
  });
}

TEST(TextEngine, PurgeFreesTheEngineCachesAndThePages) {
  texttest::inChild([] {
    bootWithFonts();
    EXPECT_EQ(purgeCaches(), 0u);  // no engine yet: it is not made for this
    EXPECT_EQ(existingEngine(), nullptr);
    engine();
    FontFile* file = openFontFile(nullptr, "/sys/font/arial");
    uint8_t bytes[16];
    ASSERT_EQ(read(file, 5000, bytes, 16), 16);
    // The 1 is the recorder's answer and the rest is for what the read at 5000 left cached. The
    // file is still open at this point, so a purge must not depend on files being closed.
    EXPECT_EQ(purgeCaches(), 1u + 4112u);
    EXPECT_EQ(g_recorder->purges, 1);
    delete file;
  });
}

TEST(WarmUp, BuildsTheEngineAndTheEncodingMapOnce) {
  texttest::inChild([] {
    std::string top = bootWithFonts();
    texttest::installTables(top);
    sim::LogCapture log;
    log.quiet();
    root::set_logging_level(1);
    // The warm-up has to take the engine that exists: the count of 1 below fails if either run
    // creates another.
    engine();  // a first use before the warm-up
    runWarmUpSteps();
    runWarmUpSteps();
    EXPECT_EQ(g_created, 1);
    EXPECT_NE(findEncoding("x-gbk"), nullptr);
    // The recording engine makes no fonts, so nothing was loaded.
    EXPECT_TRUE(log.in_order({"Text engine ready: 0 font files loaded", "Encodings: 44"}));
    // The second run logs nothing more, so the steps run once however often they are asked for.
    EXPECT_EQ(log.count("Encodings: 44"), 1u);
  });
}

}  // namespace
