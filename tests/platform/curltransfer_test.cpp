// The transfer limits and error texts shared by every libcurl transfer, without a network: the
// minimum-rate window is fed made-up moments, the error texts made-up details.
#include "platform/net/curltransfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

// Each timeline gives the reply's bytes so far at moments (milliseconds from its start); the rate
// limit must end the reply at the sample named, and not before (-1: never).
TEST(RateWindow, JudgesTheRateOverTheWholeWindow) {
    struct Sample {
        int ms;
        int64_t received;
    };
    const struct {
        const char* what;
        int window;
        int64_t rate;
        std::vector<Sample> samples;
        int slowAt;
    } cases[] = {
        {"a slow first second is not yet a whole window; two slow seconds are", 2, 1000,
         {{0, 1}, {1000, 501}, {2000, 1001}}, 2},
        {"the minimum is the rate times the window", 2, 1000, {{0, 1}, {1000, 701}, {2000, 1401}}, 2},
        {"a burst carries a slower second within the window", 2, 1000,
         {{0, 1}, {1000, 3001}, {2000, 3101}, {3000, 5101}}, -1},
        {"the window slides: the burst leaves it", 2, 1000,
         {{0, 1}, {1000, 3001}, {2000, 3101}, {3000, 3201}}, 3},
        {"just the minimum is enough", 2, 1000, {{0, 1}, {1000, 1001}, {2000, 2001}, {3000, 4001}}, -1},
        {"a window in which nothing came is the idle limit's", 2, 1000, {{0, 5}, {1000, 5}, {2500, 5}}, -1},
        {"a redirect's reply starts a window of its own", 2, 1000,
         {{0, 1}, {1000, 5000}, {2000, 10}, {3000, 1000}, {4000, 1500}}, 4},
        {"reports more often than once a second", 2, 1000,
         {{0, 1}, {300, 200}, {600, 400}, {1000, 600}, {1300, 800}, {1600, 1000}, {2000, 1200}}, 6},
        {"a window of one second", 1, 1000, {{0, 1}, {500, 400}, {1000, 900}}, 2},
        {"no minimum rate", 2, 0, {{0, 1}, {1000, 2}, {2000, 3}, {3000, 4}}, -1},
        {"no window", 0, 1000, {{0, 1}, {1000, 2}, {2000, 3}, {3000, 4}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRateWindow rate(c.window, c.rate);
        const TRateWindow::TClock::time_point start{};
        int slowAt = -1;
        for (size_t i = 0; i < c.samples.size() && slowAt < 0; ++i)
            if (rate.TooSlow(start + std::chrono::milliseconds(c.samples[i].ms), c.samples[i].received)) slowAt = int(i);
        EXPECT_EQ(slowAt, c.slowAt);
    }
}

// A user and password written into an address are cut from the error detail up to the address's
// last "@", so a password holding "@" does not show in part; mail addresses keep their names, and a
// detail holding a secret the caller names is left out.
TEST(CurlErrorText, NeverShowsCredentials) {
    const std::string base = WithoutTrailingPeriods(curl_easy_strerror(CURLE_COULDNT_RESOLVE_PROXY));
    const struct {
        const char* detail;
        std::string expected;
    } cases[] = {
        {"Could not resolve proxy: http://reader:p@ss@w0rd@proxy.test:8080.", "Could not resolve proxy: http://proxy.test:8080"},
        {"Could not resolve proxy: reader:p@ss@proxy.test", "Could not resolve proxy: proxy.test"},
        {"Could not resolve host 'user:pa@ss@host.test'", "Could not resolve host 'host.test'"},
        {"proxy http://@p@ss@host/ and socks5://a:b@c@other", "proxy http://host/ and socks5://other"},
        {"Recipient b@example.test refused", "Recipient b@example.test refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const std::string text = CurlErrorText(CURLE_COULDNT_RESOLVE_PROXY, c.detail);
        EXPECT_EQ(text, base + ": " + c.expected);
        for (const char* part : {"reader", "p@ss", "ss@", "w0rd", "user", "pa@"})
            EXPECT_EQ(text.find(part), std::string::npos) << text;
    }
    EXPECT_EQ(CurlErrorText(CURLE_COULDNT_RESOLVE_PROXY, "no proxy t0ken.here", {"", "t0ken"}), base);
    EXPECT_EQ(CurlErrorText(CURLE_COULDNT_RESOLVE_PROXY, nullptr), base);
}
