#pragma once
// Start-up and shut-down of the whole image library as one reference-counted unit: every user (the
// program, a plug-in, a test) calls IELibraryStartup once before using the library and
// IELibraryShutdown once after. The first start-up runs the units' initialisations, each exactly
// once even when several threads start the library together; the last shut-down runs their
// finalisations in reverse order and destroys the settings object.
#include <array>
#include <cstdint>

namespace imaging {

void IELibraryStartup();
// Does nothing when the library is not running.
void IELibraryShutdown();

// How many start-ups are not yet matched by a shut-down.
int IELibraryUsers();

// The blend table of interpolating renders: T[i] = Round(64 - 64 cos(i pi / 255)), 0..128.
const std::array<int32_t, 256>& IECosineTable();

namespace detail {
// How often the first-start-up steps and the last-shut-down steps have run in this process (tests).
int LibraryInitialisations();
int LibraryFinalisations();
} // namespace detail

} // namespace imaging
