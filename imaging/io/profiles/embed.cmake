# Writes OUT, a C++ source holding the built-in colour profiles of DIR as byte arrays
# (declared in imaging/io/ieprofiles.h). Run at build time by imaging/CMakeLists.txt.
set(text "// Generated from imaging/io/profiles by embed.cmake; do not edit.\n#include \"imaging/io/ieprofiles.h\"\n\nnamespace imaging {\n")
foreach(pair "IEBuiltinCMYKProfile;default_cmyk.icc" "IEBuiltinAdobeRGBProfile;a98.icc")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ "${DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND text "\nstatic const uint8_t ${name}Bytes[${size}] = {\n${bytes}\n};\n"
         "const std::span<const uint8_t> ${name}{${name}Bytes, ${size}};\n")
endforeach()
string(APPEND text "\n} // namespace imaging\n")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
