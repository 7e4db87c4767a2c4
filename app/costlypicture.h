#pragma once
// What the user is told of a picture that was not opened for what decoding it would cost
// (imaging::TIOParamsVals::RefusedForCost): a few hundred bytes can ask a decoder for many seconds of
// work, and such a file is refused once its picture's share is spent. It may be damaged, or made to
// hold up the programs that read it; either way its owner may still want it, and is told why it was
// not opened and what to do, not that it could not be read.
#include <QString>

namespace app {

// Why the picture was not opened and what the user may do, in the user's language: the sentences
// that follow one naming the picture.
QString CostlyPictureReason();

} // namespace app
