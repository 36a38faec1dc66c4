// The base library's own headers in one include: errors, allocation, the
// engine context, fixed point and geometry, arrays and strings, caches,
// data sources and the data reader, font specifications, libraries and
// sorting. (The Unicode, boundary, collation and code-page headers are
// included on their own.)
// For the rendering library and the platform's text engine code.
#pragma once

#include "vornbase/error.h"
#include "vornbase/alloc.h"
#include "vornbase/fixed.h"
#include "vornbase/geometry.h"
#include "vornbase/array.h"
#include "vornbase/strings.h"
#include "vornbase/cache.h"
#include "vornbase/globals.h"
#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornbase/library.h"
