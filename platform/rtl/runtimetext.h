#pragma once
// The runtime layer's texts for users (the reasons its file errors give) in the program's language.
// This layer is plain C++ and has no catalogues: the translation layer (platform/ui/gettext.h)
// installs its lookup once it is in use. Until then, and in programs without it, the English text
// stands.
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// `text` (UTF-8) in the user's language, with each %1 ... %9 replaced by the argument of that
// number. The arguments go in as they are (a file name's bytes stay its bytes) and are not searched
// for further place markers.
std::string RuntimeText(const char* text, std::initializer_list<std::string_view> args = {});

// The lookup RuntimeText translates through (nullptr: texts stay English). Any thread may translate
// while another installs.
using TRuntimeTextLookup = std::string (*)(const char* text);
void SetRuntimeTextLookup(TRuntimeTextLookup lookup);

} // namespace platform
