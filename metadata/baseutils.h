#pragma once
// What every layer of the metadata library shares: exceptions, tag value records, metadata blocks,
// JPEG segments, Adobe resource blocks and the PSD header, and the in-place graphic update.
#include "metadata/adobeblocks.h"
#include "metadata/exceptions.h"
#include "metadata/graphicupdate.h"
#include "metadata/jpegsegments.h"
#include "metadata/metadatablock.h"
#include "metadata/streamhelper.h"
#include "metadata/streampersist.h"
#include "metadata/tagvalues.h"
