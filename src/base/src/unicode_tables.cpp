// The built-in Unicode tables: Unicode 5.0 properties, case mappings,
// decompositions and bidirectional classes, Unicode 5.1 scripts and mirrored
// glyphs, and the NamePrep tables of RFC 3454 (Unicode 3.2).
#include "unicode_tables.h"

namespace VornBase::UnicodeData {
#include "generated/unicode_tables.inc"

const CollationBlob kCollationBlobs[10] = {
    {"", kCollation_root, sizeof(kCollation_root)}, {"af", kCollation_af, sizeof(kCollation_af)},
    {"ca", kCollation_ca, sizeof(kCollation_ca)},   {"cs", kCollation_cs, sizeof(kCollation_cs)},
    {"hu", kCollation_hu, sizeof(kCollation_hu)},   {"zh", kCollation_zh, sizeof(kCollation_zh)},
    {"pl", kCollation_pl, sizeof(kCollation_pl)},   {"ro", kCollation_ro, sizeof(kCollation_ro)},
    {"es", kCollation_es, sizeof(kCollation_es)},   {"tr", kCollation_tr, sizeof(kCollation_tr)},
};
}  // namespace VornBase::UnicodeData
