// The decoder helper that runs jxrlib and libwmf: decodes from several threads at once give what one
// thread gives, damaged files included, and the runner refuses any answer that is not complete.
#include "imaging/codecs/childprocess.h"
#include "imaging/codecs/hdphoto/iehdphoto.h"
#include "imaging/codecs/metafile/wmfrender.h"
#include "imaging/container/iebitmap.h"
#include "imaging/io/params/ioparams.h"
#include "magickoracle.h"
#include "metafilefixture.h"
#include "rastercodecs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

using namespace imaging;
using namespace imaging_test;

namespace {

// What a decode gave: refused, or a size and its pixels.
struct TDecoded {
    bool Refused = true;
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
    bool operator==(const TDecoded&) const = default;
};

TDecoded ReadHDPhoto(const std::vector<uint8_t>& Bytes) {
    platform::TMemoryStream s(Bytes);
    TIOParamsVals params;
    TIEBitmap b;
    TestProgress p;
    ReadHDPStream(s, &b, params, p.rec);
    TDecoded d{p.aborting, b.GetWidth(), b.GetHeight(), {}};
    for (int32_t y = 0; !d.Refused && y < b.GetHeight(); ++y)
        d.Pixels.insert(d.Pixels.end(), b.GetScanLine(y), b.GetScanLine(y) + b.GetWidth() * 3);
    return d;
}

TDecoded DrawWMF(const std::vector<uint8_t>& Bytes) {
    TDecoded d;
    if (!IEWMFSize(Bytes, 96, d.Width, d.Height)) return d;
    std::vector<uint32_t> canvas(size_t(d.Width) * size_t(d.Height), 0x123456);
    d.Refused = !IEDrawWMF(Bytes, canvas.data(), d.Width, d.Height);
    d.Pixels.resize(canvas.size() * 4);
    std::memcpy(d.Pixels.data(), canvas.data(), d.Pixels.size());
    return d;
}

struct TInput {
    std::vector<uint8_t> Bytes;
    std::function<TDecoded(const std::vector<uint8_t>&)> Decode;
};

std::vector<TInput> Inputs() {
    TIEBitmap picture(37, 21, TIEPixelFormat::ie24RGB);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) picture.SetPixels(x, y, TRGB{uint8_t(x * 6), uint8_t(y * 12), uint8_t(x ^ y)});
    platform::TMemoryStream hdp;
    TIOParamsVals params;
    params.HDP_Lossless = true;
    TestProgress w;
    WriteHDPStream(hdp, picture, params, w.rec);
    const std::string data = std::string(GLIMMER_TESTDATA_DIR) + "/hdphoto/";
    const std::vector<uint8_t> wmf =
        TWMFBuilder(64, 48).FilledRect(0, 0, 32, 48, ColorRef(255, 0, 0)).FilledRect(40, 8, 60, 40, ColorRef(0, 0, 255)).Build();
    return {
        {hdp.Data(), ReadHDPhoto},
        {ReadFileBytes(data + "damaged-container.jxr"), ReadHDPhoto},
        {ReadFileBytes(data + "damaged-entropy.jxr"), ReadHDPhoto},
        {wmf, DrawWMF},
        {std::vector<uint8_t>(wmf.begin(), wmf.begin() + 40), DrawWMF},
    };
}

// Each thread decodes every input a few times; the helper is started from all of them at once.
TEST(DecoderHelper, SeveralThreadsDecodeAsOneThreadDoes) {
    const std::vector<TInput> inputs = Inputs();
    std::vector<TDecoded> alone;
    for (const TInput& i : inputs) alone.push_back(i.Decode(i.Bytes));
    EXPECT_FALSE(alone[0].Refused);
    EXPECT_EQ(alone[0].Width, 37);
    EXPECT_TRUE(alone[1].Refused);
    EXPECT_TRUE(alone[2].Refused);
    EXPECT_FALSE(alone[3].Refused);
    EXPECT_EQ(alone[3].Width, 64);

    std::atomic<int> differing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < inputs.size(); ++i)
                    if (!(inputs[i].Decode(inputs[i].Bytes) == alone[i])) ++differing;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(differing.load(), 0);
}

// The helpers sit beside the running executable and are named by absolute path; a request one
// cannot serve, an answer of another length than the task's reply, or none within the time limit
// fails the step.
TEST(DecoderHelper, IncompleteAnswersAreRefused) {
    for (const auto task : {decoderhelper::TTask::HDPhotoHeader, decoderhelper::TTask::WMFSize}) {
        const std::string helper = IEDecoderHelperPath(task);
        ASSERT_FALSE(helper.empty());
        EXPECT_EQ(helper.front(), '/');
        EXPECT_TRUE(std::filesystem::exists(helper)) << helper;
    }

    const std::vector<uint8_t> wmf = TWMFBuilder(64, 48).FilledRect(0, 0, 32, 48, ColorRef(255, 0, 0)).Build();
    decoderhelper::TRequest request;
    request.Task = decoderhelper::TTask::WMFSize;
    request.Dpi = 96;
    uint8_t reply[sizeof(decoderhelper::TWMFSize) + 4] = {};
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof(decoderhelper::TWMFSize), nullptr, 10000),
              TIEChildOutcome::Succeeded);
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof reply, nullptr, 10000), TIEChildOutcome::Failed);
    // No time at all: the helper is killed (and reaped) before it could answer.
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, sizeof(decoderhelper::TWMFSize), nullptr, 0),
              TIEChildOutcome::TimedOut);
    EXPECT_EQ(IERunDecoderHelper(request, {}, reply, sizeof(decoderhelper::TWMFSize), nullptr, 10000),
              TIEChildOutcome::Failed);
    request.Task = decoderhelper::TTask(99);
    EXPECT_EQ(IERunDecoderHelper(request, wmf, reply, 0, nullptr, 10000), TIEChildOutcome::Failed);
    // Pixels asked for without an output to put them in.
    request.Task = decoderhelper::TTask::WMFDraw;
    request.Width = 64, request.Height = 48;
    EXPECT_EQ(IERunDecoderHelper(request, wmf, nullptr, 0, nullptr, 10000), TIEChildOutcome::Failed);
}

} // namespace
