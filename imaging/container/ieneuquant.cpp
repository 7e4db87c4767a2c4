/*
 * Makes a palette by training a chain of neurons on sampled pixels, then answers which entry lies
 * nearest to a colour. NeuQuantQuantize checks its arguments, runs the learner and copies the
 * rounded neurons to the colour map in chain order; after that it sorts them by green and fills
 * the start table. Lookup needs both the sort and the table, and returns the index stored before
 * sorting, which matches the colour map.
 */
#include "imaging/container/ieneuquant.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iequantize_args.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr int32_t kMaxSamplingFactor = 30;
// Four primes near 500: stepping through the pixels by one that does not divide the sample
// length visits them in an order that wanders over the whole image.
constexpr int32_t kPrimes[] = {499, 491, 487};
constexpr int32_t kLastPrime = 503;

} // namespace

// Quality 100 gives 1 and 0 gives 30; 50 gives Trunc(14.5) + 1 = 15. With -1 the factor grows with
// the image: 150000 pixels give 15.
int32_t TIENeuQuant::SamplingFactorFor(int32_t Quality, int64_t Pixels) {
    int64_t f;
    if (Quality == -1)
        f = Pixels < 2000 ? 1
                          : platform::RoundHalfEven(static_cast<long double>(Pixels - 2000) * 13 / 148000 + 2);
    else
        f = platform::Trunc((100 - Quality) / 100.0L * 29) + 1;
    // A quality outside 0..100 would give a factor of 0 (a division by zero) or below.
    return static_cast<int32_t>(platform::Clamp<int64_t>(f, 1, kMaxSamplingFactor));
}

namespace {

// The learning state; only the network itself outlives it.
class TLearner {
public:
    using TNeuron = std::array<int32_t, 3>;  // blue, green, red, times 16 while learning

    explicit TLearner(int32_t N) : fN(N), fNet(N), fBias(N, 0), fFreq(N, 65536 / N), fRadPower(N / 8, 0) {
        for (int32_t i = 0; i < N; ++i) {
            const int32_t v = i * 4096 / N;
            fNet[i] = {v, v, v};
        }
    }

    void Learn(TIEBitmap* bmp, int32_t f) {
        const int32_t w = bmp->GetWidth(), h = bmp->GetHeight();
        const int64_t pixels = static_cast<int64_t>(w) * h;
        const int64_t lengthcount = pixels * 3;
        const int32_t alphadec = 30 + (f - 1) / 3;
        const int64_t samples = lengthcount / (3 * f);
        // Splits the run into about a hundred decay steps; the floor of 1 keeps the remainder
        // below from dividing by zero when there are fewer than 100 samples.
        const int64_t delta = std::max<int64_t>(samples / 100, 1);
        int32_t alpha = 1024;
        int32_t radius = (fN / 8) * 64;
        int32_t rad = RadiusOf(radius);
        SetRadPower(rad, alpha);

        int32_t step = kLastPrime;
        // A prime that passes this test shares no factor with the pixel count either, so the walk
        // meets every pixel once before it repeats one.
        for (int32_t p : kPrimes)
            if (lengthcount % p != 0) {
                step = p;
                break;
            }

        int64_t pos = 0;
        for (int64_t i = 1; i <= samples; ++i) {
            const auto* px = reinterpret_cast<const TRGB*>(bmp->GetScanLine(static_cast<int32_t>(pos / w))) + pos % w;
            const int32_t B = px->b * 16, G = px->g * 16, R = px->r * 16;
            const int32_t j = Contest(B, G, R);
            Move(fNet[j], alpha, 1024, B, G, R);
            if (rad != 0) MoveNeighbours(rad, j, B, G, R);
            // Wrapping by the remainder keeps pos inside images smaller than the step.
            pos = (pos + step) % pixels;
            if (i % delta == 0) {
                // With an alphadec of 30, alpha goes 1024, 990, 957. The radius never grows, so
                // rad stays within fRadPower, which is sized for the first one.
                alpha -= alpha / alphadec;
                radius -= radius / 30;
                rad = RadiusOf(radius);
                SetRadPower(rad, alpha);
            }
        }
    }

    // Back to 0..255.
    TNeuron Unbiased(int32_t i) const {
        TNeuron n;
        for (int c = 0; c < 3; ++c) n[c] = platform::Clamp((fNet[i][c] + 8) >> 4, 0, 255);
        return n;
    }

private:
    // The low six bits are a fraction. A radius of 1 counts as 0 because MoveNeighbours would
    // reach no neighbour with it; below 16 neurons only the contest's winner moves.
    static int32_t RadiusOf(int32_t radius) {
        const int32_t rad = radius >> 6;
        return rad <= 1 ? 0 : rad;
    }

    void SetRadPower(int32_t rad, int32_t alpha) {
        // Strength falls with the square of the distance: for rad 32, the neuron 16 places away
        // gets 192/256 of alpha.
        for (int32_t i = 0; i < rad; ++i) fRadPower[i] = ((rad * rad - i * i) * 256) / (rad * rad) * alpha;
    }

    // An alpha of 1024 over 1024 puts the neuron exactly on the colour; the neighbours' scale,
    // 1024 * 256, also divides out the falloff's 256.
    static void Move(TNeuron& n, int64_t a, int64_t scale, int32_t B, int32_t G, int32_t R) {
        n[0] -= static_cast<int32_t>(a * (n[0] - B) / scale);
        n[1] -= static_cast<int32_t>(a * (n[1] - G) / scale);
        n[2] -= static_cast<int32_t>(a * (n[2] - R) / scale);
    }

    void MoveNeighbours(int32_t rad, int32_t j, int32_t B, int32_t G, int32_t R) {
        // Both bounds are exclusive, so k stays below rad, and entry 0, the winner's own place, is
        // not used.
        const int32_t lo = std::max(j - rad, -1), hi = std::min(j + rad, fN);
        int32_t up = j + 1, down = j - 1, k = 1;
        while (up < hi || down > lo) {
            const int32_t a = fRadPower[k++];
            if (up < hi) Move(fNet[up++], a, 262144, B, G, R);
            if (down > lo) Move(fNet[down--], a, 262144, B, G, R);
        }
    }

    // The neuron to move: the nearest one after the bias that favours rarely chosen neurons.
    int32_t Contest(int32_t B, int32_t G, int32_t R) {
        int32_t bestd = INT_MAX, bestbiasd = INT_MAX, bestpos = 0, bestbiaspos = 0;
        for (int32_t i = 0; i < fN; ++i) {
            const TNeuron& n = fNet[i];
            const int32_t dist = std::abs(n[0] - B) + std::abs(n[1] - G) + std::abs(n[2] - R);
            if (dist < bestd) {
                bestd = dist;
                bestpos = i;
            }
            const auto biasdist = static_cast<int32_t>(dist - platform::Sar(fBias[i], 12));
            if (biasdist < bestbiasd) {
                bestbiasd = biasdist;
                bestbiaspos = i;
            }
            const int32_t betafreq = fFreq[i] >> 10;
            fFreq[i] -= betafreq;
            fBias[i] += betafreq * 1024;
        }
        // The nearest neuron pays for its win, while the one with the best biased distance is
        // returned to be moved; they may differ. Both updates keep fBias[i] + 1024 * fFreq[i]
        // constant (64 * 1024 = 65536), so these numbers must change together.
        fFreq[bestpos] += 64;
        fBias[bestpos] -= 65536;
        return bestbiaspos;
    }

    int32_t fN;
    std::vector<TNeuron> fNet;
    std::vector<int32_t> fBias, fFreq, fRadPower;
};

} // namespace

std::unique_ptr<TIENeuQuant> NeuQuantQuantize(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t Quality,
                                              int32_t NCol) {
    // Must come first: TLearner divides by NCol, and Learn reads rows as TRGB and divides by the
    // width.
    IECheckQuantizeArgs("NeuQuantQuantize", SrcBitmap, ColorMap, NCol, true);
    auto result = std::make_unique<TIENeuQuant>();
    const int64_t pixels = static_cast<int64_t>(SrcBitmap->GetWidth()) * SrcBitmap->GetHeight();
    result->fSamplingFactor = TIENeuQuant::SamplingFactorFor(Quality, pixels);

    TLearner learner(NCol);
    learner.Learn(SrcBitmap, result->fSamplingFactor);

    auto& net = result->fNetwork;
    net.resize(static_cast<size_t>(NCol));
    for (int32_t i = 0; i < NCol; ++i) {
        const auto n = learner.Unbiased(i);
        net[i] = {n[0], n[1], n[2], i};
        ColorMap[i] = TRGB{static_cast<uint8_t>(n[0]), static_cast<uint8_t>(n[1]), static_cast<uint8_t>(n[2])};
    }

    // Sort by green and index the first neuron of each green value, so that a search starts near
    // its answer.
    const int32_t last = NCol - 1;
    int32_t previous = 0, startpos = 0;
    for (int32_t i = 0; i < NCol; ++i) {
        int32_t smallpos = i;
        for (int32_t j = i + 1; j < NCol; ++j)
            if (net[j].g < net[smallpos].g) smallpos = j;
        if (smallpos != i) std::swap(net[i], net[smallpos]);
        const int32_t v = net[i].g;
        if (v != previous) {
            // A green that neurons share starts at the middle of their run, a missing one at the
            // next higher neuron. Greens 10, 10 and 40 give 0 for 0..9, 1 for 10 and 2 from 11 on.
            result->fGreenIndex[previous] = (startpos + i) / 2;
            for (int32_t x = previous + 1; x < v; ++x) result->fGreenIndex[x] = i;
            previous = v;
            startpos = i;
        }
    }
    result->fGreenIndex[previous] = (startpos + last) / 2;
    for (int32_t x = previous + 1; x < 256; ++x) result->fGreenIndex[x] = last;
    return result;
}

int32_t TIENeuQuant::Lookup(TRGB cl) const {
    const int32_t n = static_cast<int32_t>(fNetwork.size());
    // The largest possible distance is 765, so the first neuron looked at is always taken; -1
    // comes back only from an empty network.
    int32_t bestd = 1000, best = -1;
    int32_t i = fGreenIndex[cl.g], j = i - 1;
    // Walks up and down from the colour's green value; a neuron whose green alone is as far as the
    // best distance ends that direction.
    const auto consider = [&](const TNeuron& p, int32_t dist) {
        dist = std::abs(dist) + std::abs(p.b - cl.b);
        if (dist < bestd) {
            dist += std::abs(p.r - cl.r);
            if (dist < bestd) {
                bestd = dist;
                best = p.index;
            }
        }
    };
    while (i < n || j >= 0) {
        if (i < n) {
            const TNeuron& p = fNetwork[i];
            const int32_t dist = p.g - cl.g;
            // For a colour greener than every neuron dist is negative here; that does not end the
            // walk, and consider takes its absolute value.
            if (dist >= bestd) {
                i = n;
            } else {
                ++i;
                consider(p, dist);
            }
        }
        if (j >= 0) {
            const TNeuron& p = fNetwork[j];
            const int32_t dist = cl.g - p.g;
            if (dist >= bestd) {
                j = -1;
            } else {
                --j;
                consider(p, dist);
            }
        }
    }
    return best;
}

} // namespace imaging
