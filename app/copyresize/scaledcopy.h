#pragma once
// A picture written again, scaled down to fit a box, under a new name. An existing file is never
// replaced, except the picture itself when it is scaled in place: then it is replaced atomically
// (the old picture stays whole until the scaled one is complete on the disk).
#include "platform/rtl/geometry.h"

#include <QString>

namespace app {

enum class TScaledCopyResult {
    NotNeeded,    // the format is not recognised, the picture already fits or MaxSize is empty: nothing written
    Written,      // the scaled picture is at the target (possibly renamed to ".jpg")
    TargetTaken,  // another file has the target's name: nothing written
    // The picture could not be read whole (its file ends early or its data is damaged): the copy at
    // the target, under another name than the picture's, holds what could be read.
    WrittenFromPart,
    // The same, where the target is the picture itself: nothing written, the picture left as it is.
    NotReadWhole,
    // The target is the picture itself, which its owner made read-only (or this process may not
    // write): nothing written, the picture left as it is.
    WriteProtected,
};

// True when FileName is a picture larger than MaxSize (which is not empty): WriteScaledCopy would
// scale it. Reads the file's parameters only.
bool NeedsScaling(const QString& FileName, platform::TSize MaxSize);

// MaxSize, made no larger than a picture written in the format of Target's extension can be: a
// WBMP holds no side over 255 (its writer would cut a larger picture's right and bottom away).
platform::TSize WithinFormatLimits(const QString& Target, platform::TSize MaxSize);

// Loads FileName upright at full size, scales it to the largest size within MaxSize (and within
// WithinFormatLimits) that keeps its proportions (never enlarging) and writes it to Target in the
// format of Target's extension; when that format cannot be written, Target's extension becomes
// ".jpg" and it is written as JPEG.
// A picture is replaced only when it was read whole and may be written (NotReadWhole, WriteProtected).
// Raises platform::Exception when the picture cannot be decoded or the file cannot be written (a
// folder that takes no new file is named with the reason), or
// when a stop is asked of the thread's reads (imaging::TIEDecodeStopScope): nothing is written then;
// a file that lies about its pictures is refused (copybudget.h). Reports its pictures, and the
// reading and scaling of a long one, to the thread's TCopyProgressScope (copyprogress.h).
TScaledCopyResult WriteScaledCopy(const QString& FileName, platform::TSize MaxSize, QString& Target);

} // namespace app
