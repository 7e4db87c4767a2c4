#pragma once
// Neural-net colour quantizer: a one-dimensional Kohonen self-organising network of NCol neurons
// learns the colours of a sample of the pixels of an ie24RGB image; the neurons become the palette.
// A lookup searches the neurons sorted by green outward from the colour's green value.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/container/iebase.h"

namespace imaging {

class TIEBitmap;

class TIENeuQuant {
public:
    // The palette index of the nearest neuron (sum of the channel differences; the first on a tie
    // in the search order).
    int32_t Lookup(TRGB cl) const;
    // Every how many pixels one was learned from (1: all of them).
    int32_t SamplingFactor() const { return fSamplingFactor; }

    // The sampling factor for Quality (0..100, or -1 for a factor chosen by the image size).
    static int32_t SamplingFactorFor(int32_t Quality, int64_t Pixels);

private:
    friend std::unique_ptr<TIENeuQuant> NeuQuantQuantize(TIEBitmap*, std::span<TRGB>, int32_t, int32_t);
    struct TNeuron {
        int32_t b = 0, g = 0, r = 0, index = 0;
    };
    std::vector<TNeuron> fNetwork;      // sorted by green after learning
    std::array<int32_t, 256> fGreenIndex{};
    int32_t fSamplingFactor = 1;
};

// Trains a network of NCol (1..256) neurons on an ie24RGB image with pixels and writes the palette into
// ColorMap[0 .. NCol - 1]. Quality as for SamplingFactorFor.
// Raises EIEException for another format, an image without pixels, NCol outside 1..256 or a
// ColorMap of fewer than NCol entries.
std::unique_ptr<TIENeuQuant> NeuQuantQuantize(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t Quality,
                                              int32_t NCol);

} // namespace imaging
