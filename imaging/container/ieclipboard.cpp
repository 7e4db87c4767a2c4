/*
 * Reads the list of format names from the platform clipboard and pairs or matches them with their
 * numbers. Nothing is cached, so each call sees the formats present at that moment.
 */
#include "imaging/container/ieclipboard.h"

#include "platform/graphics/clipboard.h"

#include <chrono>
#include <strings.h>
#include <thread>

namespace imaging {

bool IEOpenClipboard() {
    // Blocks the calling thread for about 200 ms before giving up.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (platform::ClipboardAvailable()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<TIEClipboardFormat> IEClipboardFormatNames() {
    std::vector<TIEClipboardFormat> formats;
    for (std::string& name : platform::ClipboardFormats()) {
        // Fetched before the name is moved from, which leaves it unspecified.
        const uint32_t id = platform::ClipboardFormatId(name);
        formats.push_back({std::move(name), id});
    }
    return formats;
}

namespace {

bool SameText(std::string_view A, std::string_view B) {
    // The length is passed because a string_view need not end in a null character.
    return A.size() == B.size() && strncasecmp(A.data(), B.data(), A.size()) == 0;
}

bool Matches(std::string_view Mime, std::string_view Name) {
    if (SameText(Mime, Name)) return true;
    constexpr std::string_view kImage = "image/";
    // Mime must be longer than the prefix, so a bare "image/" does not match an empty Name.
    return Name.find('/') == std::string_view::npos && Mime.size() > kImage.size() &&
           SameText(Mime.substr(0, kImage.size()), kImage) && SameText(Mime.substr(kImage.size()), Name);
}

} // namespace

uint32_t IEGetClipboardFormatByName(std::string_view Name) {
    for (const std::string& mime : platform::ClipboardFormats())
        if (Matches(mime, Name)) return platform::ClipboardFormatId(mime);
    return 0;
}

} // namespace imaging
