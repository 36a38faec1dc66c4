// The built-in Unicode tables: Unicode 5.0 properties, case mappings,
// decompositions and bidirectional classes, Unicode 5.1 scripts and mirrored
// glyphs, and the NamePrep tables of RFC 3454 (Unicode 3.2).
#include "unicode_tables.h"

namespace VornBase::UnicodeData {
#include "generated/unicode_tables.inc"
}  // namespace VornBase::UnicodeData
