#pragma once
// Length-prefixed text in the library's stream forms (parameter records, the virtual image list):
// a little-endian 32-bit length, then the characters, no terminator.
//
// Loading checks the length against what the stream still holds: a negative length, a length
// beyond the remainder or a stream that ends early raise platform::EReadError instead of
// allocating what a damaged stream asks for.
#include <string>
#include <vector>

namespace platform {
class TStream;
}

namespace imaging {

// The length in bytes, then the bytes.
void IESaveStringToStream(platform::TStream& Stream, const std::string& S);
void IELoadStringFromStream(platform::TStream& Stream, std::string& S);

// UTF-8 text stored as UTF-16: the length in code units, then 2 bytes per code unit, little-endian.
void IESaveStringToStreamW(platform::TStream& Stream, const std::string& S);
void IELoadStringFromStreamW(platform::TStream& Stream, std::string& S);

// The count, then each string as IESaveStringToStream writes it (UTF-8). Loading clears the list first.
void IESaveStringListToStream(platform::TStream& Stream, const std::vector<std::string>& List);
void IELoadStringListFromStream(platform::TStream& Stream, std::vector<std::string>& List);

} // namespace imaging
