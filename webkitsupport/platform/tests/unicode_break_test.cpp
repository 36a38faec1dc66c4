// Unicode queries and the break iterator holders, over the text engine.
#include <string>

#include "platform/CachedBreakIterator.h"
#include "platform/TextEngine.h"
#include "platform/Unicode.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using namespace Aurel::Platform::Text;

// The index is the position of the lowest set bit, with 18 as the ceiling: bits 5 and 9 together
// give 5, while an empty mask, 0xFFFC0000 (lowest bit 18) and bit 31 alone all give 18.
TEST(UnicodeQueries, DirectionIsTheLowestBitOfTheMask) {
  struct Case {
    uint32_t mask;
    int32_t index;
  } cases[] = {{1u, 0}, {0u, 18}, {1u << 18, 18}, {1u << 17, 17}, {(1u << 5) | (1u << 9), 5},
               {0xFFFFFFFFu, 0}, {0xFFFC0000u, 18}, {1u << 31, 18}};
  for (const Case& c : cases) EXPECT_EQ(Unicode::directionOfMask(c.mask), c.index) << std::hex << c.mask;
}

TEST(UnicodeQueries, ForwardedToTheTextEngine) {
  EXPECT_EQ(Unicode::combiningClass(0x0301), 230);
  EXPECT_EQ(Unicode::combiningClass('a'), 0);
  EXPECT_TRUE(Unicode::isDigit('0'));
  EXPECT_FALSE(Unicode::isDigit(0x00B2));  // a number, not a decimal digit
  EXPECT_TRUE(Unicode::isUpper('A'));
  EXPECT_FALSE(Unicode::isUpper('a'));
  EXPECT_TRUE(Unicode::isLower(0x00E9));
  // Space covers more than ASCII: U+3000 is the ideographic space and U+0085 the next-line
  // control.
  EXPECT_TRUE(Unicode::isSpace(0x3000));
  EXPECT_TRUE(Unicode::isSpace(0x0085));
  EXPECT_FALSE(Unicode::isSpace('x'));
  EXPECT_TRUE(Unicode::isLetter(0x4E00));
  EXPECT_TRUE(Unicode::isPunctuation('!'));
  EXPECT_TRUE(Unicode::isPrintable('a'));
  EXPECT_EQ(Unicode::mirror('('), ')');
  EXPECT_EQ(Unicode::toUpper(0x00E9), 0x00C9);
  // The mapping is one code point to one: the full lowercase of U+0130 is 'i' plus a combining
  // dot, and only the 'i' comes back.
  EXPECT_EQ(Unicode::toLower(0x0130), 'i');
  // Title case differs from upper case here: the digraph U+01C6 has U+01C4 as its capital and
  // U+01C5 as its title form.
  EXPECT_EQ(Unicode::toTitle(0x01C6), 0x01C5);
  EXPECT_EQ(Unicode::foldCase('A'), 'a');
  // 0 means no decomposition, 1 a canonical one (e with acute), 2 a compatibility one (the fi
  // ligature).
  EXPECT_EQ(Unicode::decompositionType('a'), 0);
  EXPECT_EQ(Unicode::decompositionType(0x00E9), 1);
  EXPECT_EQ(Unicode::decompositionType(0xFB01), 2);
  // Different classes answer different indexes: left-to-right letters,
  // Hebrew letters, European digits.
  EXPECT_NE(Unicode::direction('A'), Unicode::direction(0x05D0));
  EXPECT_NE(Unicode::direction('A'), Unicode::direction('1'));
  // 18 is also what directionOfMask answers when no lower bit is set, so a smaller index shows
  // that a class was found.
  EXPECT_LT(Unicode::direction('A'), 18);
  EXPECT_NE(Unicode::category('A'), Unicode::category('a'));
}

TEST(BreakIterators, HoldersTranslateNoBoundaryAndRebind) {
  texttest::inChild([] {
    texttest::bootSandbox();
    const std::u16string text = u"hello world";
    CachedBreakIterator* line = lineBreakIterator(text.data(), int32_t(text.size()));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->iterator, nullptr);
    EXPECT_NE(existingEngine(), nullptr);  // the first holder made the engine
    EXPECT_EQ(breakFirst(line), 0);
    // A line may break after the space, not before it, so the first stop past 0 is 6; 11 is the
    // end of the text.
    EXPECT_EQ(breakNext(line), 6);
    EXPECT_EQ(breakCurrent(line), 6);
    EXPECT_EQ(breakNext(line), 11);
    EXPECT_EQ(breakNext(line), -1);  // at the end
    // These calls share one position: breakLast moves it to 11, and breakPrevious steps back from
    // there to 6.
    EXPECT_EQ(breakLast(line), 11);
    EXPECT_EQ(breakPrevious(line), 6);
    EXPECT_EQ(breakPreceding(line, -1), 11);  // asks about the end of the text
    // The search is strict on both sides: the boundary at 6 is not its own predecessor or
    // successor, and nothing precedes 0 or follows 11.
    EXPECT_EQ(breakPreceding(line, 6), 0);
    EXPECT_EQ(breakPreceding(line, 0), -1);
    EXPECT_EQ(breakFollowing(line, 6), 11);
    EXPECT_EQ(breakFollowing(line, 11), -1);
    EXPECT_EQ(isBreak(line, 6), 1);
    EXPECT_EQ(isBreak(line, 3), 0);
    EXPECT_EQ(isBreak(line, 0), 1);

    // The same holder and iterator, given the new text.
    TextAPI::BreakIterator* iterator = line->iterator;
    const std::u16string other = u"a b";
    // A second request returns the same pointer, so a holder kept from an earlier call now walks
    // the new text.
    EXPECT_EQ(lineBreakIterator(other.data(), int32_t(other.size())), line);
    EXPECT_EQ(line->iterator, iterator);
    EXPECT_EQ(breakFirst(line), 0);
    EXPECT_EQ(breakNext(line), 2);
    EXPECT_EQ(breakNext(line), 3);
    EXPECT_EQ(breakNext(line), -1);

    // Grapheme clusters: the character and cursor holders are two.
    const std::u16string accented = u"e\u0301x";
    CachedBreakIterator* character = characterBreakIterator(accented.data(), 3);
    CachedBreakIterator* cursor = cursorBreakIterator(accented.data(), 3);
    EXPECT_NE(character, cursor);
    EXPECT_EQ(character->kind, 0);
    EXPECT_EQ(cursor->kind, 0);
    // The text is three code units but two clusters, 0 to 2 and 2 to 3; offset 1 falls between the
    // letter and its accent, so it is no boundary.
    EXPECT_EQ(breakFollowing(character, 0), 2);
    EXPECT_EQ(breakFollowing(cursor, 2), 3);
    EXPECT_EQ(isBreak(cursor, 1), 0);
    const std::u16string words = u"one two. Three";
    // The first word ends at 3, before the space, while the first sentence takes its trailing
    // space and ends at 9, where "Three" starts.
    EXPECT_EQ(breakFollowing(wordBreakIterator(words.data(), int32_t(words.size())), 0), 3);
    EXPECT_EQ(breakFollowing(sentenceBreakIterator(words.data(), int32_t(words.size())), 0), 9);
    EXPECT_EQ(wordBreakIterator(nullptr, 0)->kind, 1);
  });
}

TEST(BreakIterators, AHolderWithoutIteratorAnswersNoBoundary) {
  CachedBreakIterator none{nullptr, 2};
  EXPECT_EQ(breakFirst(&none), -1);
  EXPECT_EQ(breakNext(&none), -1);
  EXPECT_EQ(breakPreceding(&none, 3), -1);
  EXPECT_EQ(breakFollowing(&none, 3), -1);
  // isBreak answers yes or no, so its failure value is 0, not the -1 of the calls that return an
  // offset.
  EXPECT_EQ(isBreak(&none, 0), 0);
  EXPECT_EQ(breakCurrent(nullptr), -1);
  EXPECT_EQ(isBreak(nullptr, 0), 0);
}

}  // namespace
