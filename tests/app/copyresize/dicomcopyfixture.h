#pragma once
// What the DICOM copy tests share: writing a built data set to a file, and reading a text value of
// the copy's data set.
#include "imaging/io/metadata/iedicomtags.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dicomcopytest {

inline void WriteBytes(const QString& File, const std::vector<uint8_t>& Data) {
    QFile f(File);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
}

// A text value without the padding that makes its length even.
inline std::string Value(const imaging::TIEDICOMTags& Tags, uint16_t Group, uint16_t Element) {
    std::string s = Tags.GetTagString(Group, Element);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

} // namespace dicomcopytest
