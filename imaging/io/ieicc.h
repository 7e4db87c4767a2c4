#pragma once
// The colour-profile holder of the image library: the bytes of one ICC profile. Every TIEBitmap
// owns two of them (the image's own profile and the one used when drawing it); opening a profile
// and building colour transforms come with the colour-management code.
#include <cstdint>
#include <vector>

namespace imaging {

class TIEICC {
public:
    explicit TIEICC(bool UseLCMS = true) : fUseLCMS(UseLCMS) {}

    // Takes a copy of Source's profile bytes.
    void Assign(const TIEICC& Source) { fRaw = Source.fRaw; }
    // Closes the profile and frees its bytes.
    void Clear() { fRaw.clear(); }
    // True when a profile is held.
    bool IsValid() const { return !fRaw.empty(); }
    bool UseLCMS() const { return fUseLCMS; }

private:
    bool fUseLCMS;
    std::vector<uint8_t> fRaw;
};

} // namespace imaging
