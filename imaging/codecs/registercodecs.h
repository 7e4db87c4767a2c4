#pragma once
// The one place where the built-in codecs put their rows into the codec table (iecodecs.h).

namespace imaging {

// Registers every built-in codec's reader, writer and content test; run once by the library start-up
// before the format registry is built.
void IERegisterBuiltInCodecs();

} // namespace imaging
