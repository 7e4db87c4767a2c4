#pragma once
// Test support: small Windows program files (PE32, one ".rsrc" section) built byte by byte, with
// whatever resources a test lists, and the group resource of icon or cursor frames.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace pefixture {

// A resource's type or name: a number or a text.
using TId = std::variant<uint16_t, std::u16string>;

struct TResource {
    TId type;
    TId name;
    std::vector<uint8_t> data;
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// An icon (Cursor false) or cursor group: per frame its width, height, bit count and resource
// number. A cursor entry stores twice the height.
struct TFrame {
    uint16_t width, height, bits, id;
};
inline std::vector<uint8_t> Group(const std::vector<TFrame>& frames, bool Cursor = false) {
    std::vector<uint8_t> g(6 + 14 * frames.size());
    Put16(g, 2, Cursor ? 2 : 1);
    Put16(g, 4, static_cast<uint32_t>(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        const size_t e = 6 + 14 * i;
        if (Cursor) {
            Put16(g, e, frames[i].width);
            Put16(g, e + 2, frames[i].height * 2u);
        } else {
            g[e] = uint8_t(frames[i].width);  // 256 is stored as 0
            g[e + 1] = uint8_t(frames[i].height);
            Put16(g, e + 4, 1);
        }
        Put16(g, e + 6, frames[i].bits);
        Put32(g, e + 8, 40);
        Put16(g, e + 12, frames[i].id);
    }
    return g;
}

inline constexpr uint32_t kSectionRva = 0x1000, kSectionFile = 0x200;

// A PE32 file whose ".rsrc" section (at kSectionRva) holds Rsrc. ExtraSections more sections, of no
// bytes in the file and at higher addresses, come before it in the section table.
inline std::vector<uint8_t> WrapResources(const std::vector<uint8_t>& Rsrc, uint32_t ExtraSections = 0) {
    const size_t section = 0x58 + 224, sections = ExtraSections + 1;
    const size_t rawOffset = std::max<size_t>(kSectionFile, (section + 40 * sections + 0x1FF) & ~size_t{0x1FF});
    std::vector<uint8_t> file(rawOffset);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, 0x40);
    file[0x40] = 'P';
    file[0x41] = 'E';
    Put16(file, 0x44, 0x14C);  // machine
    Put16(file, 0x46, static_cast<uint32_t>(sections));
    Put16(file, 0x54, 224);  // optional header size
    Put16(file, 0x58, 0x10B);  // PE32
    Put32(file, 0x58 + 92, 16);
    Put32(file, 0x58 + 96 + 2 * 8, kSectionRva);
    Put32(file, 0x58 + 96 + 2 * 8 + 4, static_cast<uint32_t>(Rsrc.size()));
    for (uint32_t i = 0; i < ExtraSections; ++i) {
        const size_t s = section + 40 * size_t{i};
        Put32(file, s + 8, 0x1000);
        Put32(file, s + 12, 0x10000000u + 0x1000 * i);
    }
    const size_t s = section + 40 * size_t{ExtraSections};
    for (size_t i = 0; i < 5; ++i) file[s + i] = static_cast<uint8_t>(".rsrc"[i]);
    Put32(file, s + 8, static_cast<uint32_t>(Rsrc.size()));
    Put32(file, s + 12, kSectionRva);
    Put32(file, s + 16, static_cast<uint32_t>(Rsrc.size()));
    Put32(file, s + 20, static_cast<uint32_t>(rawOffset));
    file.insert(file.end(), Rsrc.begin(), Rsrc.end());
    return file;
}

// The file: resources grouped by type in the order given (each type listed once, at its first
// resource), one language (1033) each. Resources with the same bytes share them, as a linker may
// arrange.
inline std::vector<uint8_t> ProgramFile(const std::vector<TResource>& resources) {
    std::vector<TId> types;
    std::vector<std::vector<const TResource*>> byType;
    for (const TResource& r : resources) {
        size_t t = 0;
        while (t < types.size() && types[t] != r.type) ++t;
        if (t == types.size()) {
            types.push_back(r.type);
            byType.emplace_back();
        }
        byType[t].push_back(&r);
    }
    // Layout: root directory, type directories, language directories, data entries, strings, data.
    const auto dirSize = [](size_t n) { return 16 + 8 * n; };
    size_t at = dirSize(types.size());
    std::vector<size_t> typeDir(types.size()), langDir, dataEntry;
    for (size_t t = 0; t < types.size(); ++t) {
        typeDir[t] = at;
        at += dirSize(byType[t].size());
    }
    for (size_t i = 0; i < resources.size(); ++i, at += dirSize(1)) langDir.push_back(at);
    for (size_t i = 0; i < resources.size(); ++i, at += 16) dataEntry.push_back(at);
    std::vector<uint8_t> rsrc(at);
    const auto nameWord = [&](const TId& id) -> uint32_t {
        if (const auto* n = std::get_if<uint16_t>(&id)) return *n;
        const std::u16string& s = std::get<std::u16string>(id);
        const size_t where = rsrc.size();
        Put16(rsrc, where, static_cast<uint32_t>(s.size()));
        for (size_t i = 0; i < s.size(); ++i) Put16(rsrc, where + 2 + 2 * i, s[i]);
        return 0x80000000u | static_cast<uint32_t>(where);
    };
    const auto directory = [&](size_t where, size_t named, size_t ids) {
        Put16(rsrc, where + 12, static_cast<uint32_t>(named));
        Put16(rsrc, where + 14, static_cast<uint32_t>(ids));
    };
    const auto countNamed = [](const auto& ids) {
        size_t n = 0;
        for (const TId& id : ids) n += std::holds_alternative<std::u16string>(id);
        return n;
    };
    directory(0, countNamed(types), types.size() - countNamed(types));
    size_t index = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        Put32(rsrc, 16 + 8 * t, nameWord(types[t]));
        Put32(rsrc, 20 + 8 * t, 0x80000000u | static_cast<uint32_t>(typeDir[t]));
        std::vector<TId> names;
        for (const TResource* r : byType[t]) names.push_back(r->name);
        directory(typeDir[t], countNamed(names), names.size() - countNamed(names));
        for (size_t n = 0; n < byType[t].size(); ++n, ++index) {
            Put32(rsrc, typeDir[t] + 16 + 8 * n, nameWord(byType[t][n]->name));
            Put32(rsrc, typeDir[t] + 20 + 8 * n, 0x80000000u | static_cast<uint32_t>(langDir[index]));
            directory(langDir[index], 0, 1);
            Put32(rsrc, langDir[index] + 16, 1033);
            Put32(rsrc, langDir[index] + 20, static_cast<uint32_t>(dataEntry[index]));
        }
    }
    index = 0;
    std::map<std::vector<uint8_t>, size_t> placed;
    for (size_t t = 0; t < types.size(); ++t)
        for (const TResource* r : byType[t]) {
            size_t where = 0;
            if (const auto same = placed.find(r->data); same != placed.end()) {
                where = same->second;
            } else {
                rsrc.resize((rsrc.size() + 3) & ~size_t{3});
                where = rsrc.size();
                rsrc.insert(rsrc.end(), r->data.begin(), r->data.end());
                placed.emplace(r->data, where);
            }
            Put32(rsrc, dataEntry[index], kSectionRva + static_cast<uint32_t>(where));
            Put32(rsrc, dataEntry[index] + 4, static_cast<uint32_t>(r->data.size()));
            ++index;
        }

    return WrapResources(rsrc);
}

// A program with an icon group of three frames (16 x 16 x 4, 32 x 32 x 8, 256 x 256 x 32), the
// three icons, a bitmap, a cursor group and its cursor, and a named data resource.
inline std::vector<uint8_t> SampleProgram() {
    const auto bytes = [](uint8_t seed, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i);
        return v;
    };
    return ProgramFile({
        {uint16_t{14}, uint16_t{1}, Group({{16, 16, 4, 1}, {32, 32, 8, 2}, {256, 256, 32, 3}})},
        {uint16_t{3}, uint16_t{1}, bytes(10, 40)},
        {uint16_t{3}, uint16_t{2}, bytes(20, 60)},
        {uint16_t{3}, uint16_t{3}, bytes(30, 80)},
        {uint16_t{2}, u"LOGO", bytes(40, 100)},
        {uint16_t{12}, uint16_t{7}, Group({{32, 32, 1, 9}}, true)},
        {uint16_t{1}, uint16_t{9}, bytes(50, 30)},
        {uint16_t{10}, u"Hello", bytes(60, 5)},
        {u"PNG", uint16_t{101}, bytes(70, 12)},
    });
}

// Groups icon groups that all share one group entry of Frames frames (resource numbers 1 ..
// Frames), then one last group of its own naming Frames + 1, and the icons FirstIcon .. LastIcon
// (two bytes each: the number). Programs like this made the extractor search every frame of every
// group for each icon.
inline std::vector<uint8_t> SharedGroupsProgram(int Groups, int Frames, int FirstIcon, int LastIcon) {
    std::vector<TFrame> frames;
    for (int i = 1; i <= Frames; ++i) frames.push_back({32, 32, 8, uint16_t(i)});
    const std::vector<uint8_t> shared = Group(frames);
    std::vector<TResource> resources;
    for (int g = 0; g < Groups; ++g) resources.push_back({uint16_t{14}, uint16_t(g + 1), shared});
    resources.push_back({uint16_t{14}, uint16_t(Groups + 1), Group({{48, 48, 32, uint16_t(Frames + 1)}})});
    for (int i = FirstIcon; i <= LastIcon; ++i)
        resources.push_back({uint16_t{3}, uint16_t(i), {uint8_t(i), uint8_t(i >> 8)}});
    return ProgramFile(resources);
}

// Resources of type 10 whose name entries all lead to one data entry of four bytes, named by
// strings of NameLength UTF-16 units (U+FFFF: three bytes each in UTF-8). Overlapping false: every
// entry names the same string (the extractor kept a copy of it for every resource: 8,192 names of
// 65,535 units, a 197 KB file, took 1.6 GB). Overlapping true: entry i names the string two bytes
// further on than entry i - 1, in a run of units that are all 0xFFFF, so every name is a distinct
// string of 65,535 units.
inline std::vector<uint8_t> LongNamesProgram(uint32_t Resources, uint32_t NameLength, bool Overlapping) {
    const size_t typeDir = 16 + 8, entries = typeDir + 16, dataEntry = entries + 8 * size_t{Resources};
    const size_t data = dataEntry + 16, strings = data + 4;
    std::vector<uint8_t> rsrc(strings);
    Put16(rsrc, 14, 1);
    Put32(rsrc, 16, 10);
    Put32(rsrc, 20, 0x80000000u | static_cast<uint32_t>(typeDir));
    Put16(rsrc, typeDir + 12, Resources);
    for (uint32_t i = 0; i < Resources; ++i) {
        const size_t name = strings + (Overlapping ? 2 * size_t{i} : 0);
        Put32(rsrc, entries + 8 * size_t{i}, 0x80000000u | static_cast<uint32_t>(name));
        Put32(rsrc, entries + 8 * size_t{i} + 4, static_cast<uint32_t>(dataEntry));
    }
    Put32(rsrc, dataEntry, kSectionRva + static_cast<uint32_t>(data));
    Put32(rsrc, dataEntry + 4, 4);
    Put32(rsrc, data, 0x01020304);
    const size_t units = Overlapping ? size_t{Resources} + NameLength : size_t{NameLength} + 1;
    for (size_t i = 0; i < units; ++i) Put16(rsrc, strings + 2 * i, 0xFFFF);
    if (!Overlapping) Put16(rsrc, strings, NameLength);
    return WrapResources(rsrc);
}

// Sections - 1 sections listed before the resource section (each resource's data was looked for
// in every section in turn), and Resources resources numbered 1, 2, ... under types 10 and 11 (half
// each), all leading to one data entry of four bytes.
inline std::vector<uint8_t> ManySectionsProgram(uint32_t Sections, uint32_t Resources) {
    const uint32_t perType = Resources / 2;
    const size_t typeDirs = 16 + 2 * 8, dirSize = 16 + 8 * size_t{perType};
    const size_t dataEntry = typeDirs + 2 * dirSize, data = dataEntry + 16;
    std::vector<uint8_t> rsrc(data + 4);
    Put16(rsrc, 14, 2);
    for (uint32_t t = 0; t < 2; ++t) {
        const size_t dir = typeDirs + t * dirSize;
        Put32(rsrc, 16 + 8 * t, 10 + t);
        Put32(rsrc, 20 + 8 * t, 0x80000000u | static_cast<uint32_t>(dir));
        Put16(rsrc, dir + 14, perType);
        for (uint32_t i = 0; i < perType; ++i) {
            Put32(rsrc, dir + 16 + 8 * size_t{i}, i + 1);
            Put32(rsrc, dir + 20 + 8 * size_t{i}, static_cast<uint32_t>(dataEntry));
        }
    }
    Put32(rsrc, dataEntry, kSectionRva + static_cast<uint32_t>(data));
    Put32(rsrc, dataEntry + 4, 4);
    Put32(rsrc, data, 0x01020304);
    return WrapResources(rsrc, Sections - 1);
}

} // namespace pefixture
