#pragma once
// TIFF structures: field types, fractions, and the parser of directories and tags.
#include "metadata/tiffparser.h"
#include "metadata/tifftypes.h"
