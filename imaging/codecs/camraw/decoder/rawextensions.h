#pragma once
// The file-name extensions of camera-raw photos, for the library's built-in camera-raw row and the
// program's plug-in alike: both read with the same decoder, so a file one of them takes by its name
// the other takes too.
namespace camraw {

inline constexpr const char* kExtensions =
    "crw;cr2;nef;raw;pef;raf;x3f;bay;orf;srf;mrw;dcr;sr2;cr3;nrw;dng;arw;rw2;srw;3fr;erf;kdc;mef;mos;iiq";

} // namespace camraw
