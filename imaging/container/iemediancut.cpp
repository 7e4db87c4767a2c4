#include "imaging/container/iemediancut.h"

#include <algorithm>
#include <array>
#include <vector>

#include "imaging/container/iebitmap.h"
#include "imaging/container/iequantize_args.h"
#include "platform/rtl/arith.h"

namespace imaging {

namespace {

constexpr int32_t kAxisLen = 32;        // 5-bit coordinates per axis
constexpr double kNoSplit = 17523.6;    // the score of an axis that cannot be split

struct TBox {
    double variance = 0;
    double mean[3] = {0, 0, 0};   // per axis, in 5-bit units
    int64_t count = 0;            // the pixels inside the box
    int64_t marginal[3][kAxisLen] = {};
    int32_t lower[3] = {0, 0, 0};  // inclusive
    int32_t upper[3] = {0, 0, 0};  // exclusive
};

constexpr int32_t Cell(int32_t r, int32_t g, int32_t b) { return r << 10 | g << 5 | b; }

class TCutter {
public:
    TCutter(const std::vector<int64_t>& Histogram, int64_t Total) : fHist(Histogram), fTotal(Total) {}

    void Statistics(TBox& box) const {
        box.variance = 0;
        if (box.count == 0) return;  // the means keep what they held
        const auto c = static_cast<double>(box.count);
        for (int a = 0; a < 3; ++a) {
            double s1 = 0, s2 = 0;
            for (int32_t j = box.lower[a]; j < box.upper[a]; ++j) {
                const auto h = static_cast<double>(box.marginal[a][j]);
                s1 += j * h;
                s2 += static_cast<double>(j) * j * h;
            }
            box.mean[a] = s1 / c;
            box.variance += s2 - c * box.mean[a] * box.mean[a];
        }
        // Over the image's pixel count, not the box's: large boxes weigh more.
        box.variance /= static_cast<double>(fTotal);
    }

    // Splits B into B (the lower part) and Upper; false when no axis can be split.
    bool Split(TBox& B, TBox& Upper) const {
        if (B.variance == 0 || B.count == 0) return false;
        TBox lowerCand[3], upperCand[3];
        double score[3];
        for (int a = 0; a < 3; ++a)
            score[a] = AxisSplit(B, a, lowerCand[a], upperCand[a])
                           ? lowerCand[a].variance + upperCand[a].variance
                           : kNoSplit;
        int axis;
        if (score[0] < kNoSplit && score[0] <= score[1] && score[0] <= score[2])
            axis = 0;
        else if (score[1] < kNoSplit && score[1] <= score[0] && score[1] <= score[2])
            axis = 1;
        else if (score[2] < kNoSplit)
            axis = 2;
        else
            return false;
        B = lowerCand[axis];
        Upper = upperCand[axis];
        return true;
    }

private:
    bool AxisSplit(const TBox& B, int a, TBox& Low, TBox& High) const {
        const int64_t* h = B.marginal[a];
        const int64_t c = B.count;
        const double m = B.mean[a];
        const int32_t lo = B.lower[a], hi = B.upper[a];
        if (hi <= lo + 1) return false;
        const auto start = static_cast<int32_t>(platform::RoundHalfEven((lo + m) * 0.5));
        const auto stop = static_cast<int32_t>(platform::RoundHalfEven((hi + m) * 0.5));
        int64_t below = 0;
        for (int32_t j = lo; j < start; ++j) below += h[j];
        double moment = 0, best = -1;
        int32_t cut = start;
        int64_t left = c;
        // Every pixel lies below hi, so the loop leaves before j reaches hi; the bound only guards
        // the table.
        for (int32_t j = start; j <= stop && j < hi; ++j) {
            below += h[j];
            if (below == c) break;
            // The moment accumulates from start, not from lo.
            moment += static_cast<double>(j) * static_cast<double>(h[j]) / static_cast<double>(c);
            const double d = m - moment;
            const double score = static_cast<double>(below) / static_cast<double>(c - below) * d * d;
            if (score > best) {
                best = score;
                cut = j;
                left = below;
            }
        }
        Low = B;
        High = B;
        Low.count = left;
        Low.upper[a] = cut + 1;
        High.count = c - left;
        High.lower[a] = cut + 1;
        if (Low.count == 0 || High.count == 0) return false;

        for (auto& axis : Low.marginal) std::fill(std::begin(axis), std::end(axis), 0);
        for (int32_t r = Low.lower[0]; r < Low.upper[0]; ++r)
            for (int32_t g = Low.lower[1]; g < Low.upper[1]; ++g)
                for (int32_t b = Low.lower[2]; b < Low.upper[2]; ++b) {
                    const int64_t n = fHist[Cell(r, g, b)];
                    if (n == 0) continue;
                    Low.marginal[0][r] += n;
                    Low.marginal[1][g] += n;
                    Low.marginal[2][b] += n;
                    High.marginal[0][r] -= n;
                    High.marginal[1][g] -= n;
                    High.marginal[2][b] -= n;
                }
        Shrink(Low);
        Shrink(High);
        Statistics(Low);
        Statistics(High);
        return true;
    }

    static void Shrink(TBox& box) {
        for (int a = 0; a < 3; ++a) {
            int32_t first = kAxisLen, last = 0;  // an empty axis ends as lower 32, upper 1
            for (int32_t j = 0; j < kAxisLen; ++j)
                if (box.marginal[a][j] != 0) {
                    first = std::min(first, j);
                    last = j;
                }
            box.lower[a] = first;
            box.upper[a] = last + 1;
        }
    }

    const std::vector<int64_t>& fHist;
    int64_t fTotal;
};

} // namespace

std::unique_ptr<TIEMedianCut> MedianCutQuantize(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol) {
    IECheckQuantizeArgs("MedianCutQuantize", SrcBitmap, ColorMap, NCol, true);
    auto result = std::make_unique<TIEMedianCut>();
    std::vector<int64_t> hist(kAxisLen * kAxisLen * kAxisLen, 0);
    // The sums of each cell's 8-bit red, green and blue: a box's colour is the mean of its pixels as
    // they are, not of its cells on the 5-bit grid (which would never reach white).
    std::vector<std::array<int64_t, 3>> sums(hist.size(), std::array<int64_t, 3>{});
    std::vector<TBox> boxes(static_cast<size_t>(NCol));

    // Counts are 64-bit and the size is taken whole, so images above 65,535 pixels a side count
    // every pixel.
    const int32_t w = SrcBitmap->GetWidth(), h = SrcBitmap->GetHeight();
    const int64_t total = static_cast<int64_t>(w) * h;
    TBox& first = boxes[0];
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(SrcBitmap->GetScanLine(y));
        for (int32_t x = 0; x < w; ++x) {
            const int32_t r = row[x].r >> 3, g = row[x].g >> 3, b = row[x].b >> 3;
            ++hist[Cell(r, g, b)];
            std::array<int64_t, 3>& sum = sums[Cell(r, g, b)];
            sum[0] += row[x].r;
            sum[1] += row[x].g;
            sum[2] += row[x].b;
            ++first.marginal[0][r];
            ++first.marginal[1][g];
            ++first.marginal[2][b];
        }
    }
    for (int a = 0; a < 3; ++a) first.upper[a] = kAxisLen;
    first.count = total;
    const TCutter cutter(hist, total);
    cutter.Statistics(first);

    int32_t n = 1;
    while (n < NCol) {
        int32_t pick = -1;
        for (int32_t i = 0; i < n; ++i)
            if (boxes[i].variance > 0 && (pick < 0 || boxes[i].variance > boxes[pick].variance)) pick = i;
        if (pick < 0) break;
        if (cutter.Split(boxes[pick], boxes[n]))
            ++n;
        else
            boxes[pick].variance = 0;  // not picked again
    }
    result->fBoxCount = n;

    std::vector<int64_t> count(static_cast<size_t>(n), 0);
    std::vector<std::array<int64_t, 3>> sum(static_cast<size_t>(n), std::array<int64_t, 3>{});
    for (int32_t i = 0; i < n; ++i) {
        const TBox& box = boxes[i];
        for (int32_t r = box.lower[0]; r < box.upper[0]; ++r)
            for (int32_t g = box.lower[1]; g < box.upper[1]; ++g)
                for (int32_t b = box.lower[2]; b < box.upper[2]; ++b) {
                    result->fInverseMap[Cell(r, g, b)] = static_cast<uint8_t>(i);
                    count[i] += hist[Cell(r, g, b)];
                    for (int a = 0; a < 3; ++a) sum[i][a] += sums[Cell(r, g, b)][a];
                }
    }
    // A colour that more than half of a box's pixels have is the box's colour: the white of a page
    // or the black of a text stays exact, where the mean would take in the few colours of their
    // edges. Found by a majority vote over the pixels, then counted.
    std::vector<TRGB> candidate(static_cast<size_t>(n));
    std::vector<int64_t> votes(static_cast<size_t>(n), 0);
    for (const bool counting : {false, true}) {
        for (int32_t y = 0; y < h; ++y) {
            const auto* row = reinterpret_cast<const TRGB*>(SrcBitmap->GetScanLine(y));
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = result->Lookup(row[x]);
                if (counting) votes[i] += row[x] == candidate[i] ? 1 : 0;
                else if (votes[i] == 0) candidate[i] = row[x], votes[i] = 1;
                else votes[i] += row[x] == candidate[i] ? 1 : -1;
            }
        }
        if (!counting) std::fill(votes.begin(), votes.end(), 0);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (2 * votes[i] > count[i]) {
            ColorMap[i] = candidate[i];
            continue;
        }
        const auto mean = [&](int a) {
            return static_cast<uint8_t>(count[i] == 0 ? 0
                                                      : platform::RoundHalfEven(static_cast<long double>(sum[i][a]) /
                                                                                static_cast<long double>(count[i])));
        };
        ColorMap[i].r = mean(0);
        ColorMap[i].g = mean(1);
        ColorMap[i].b = mean(2);
    }
    return result;
}

} // namespace imaging
