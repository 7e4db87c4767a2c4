#pragma once
// External format plug-ins (the interface is ieplugabi.h): registering a plug-in adds one row per
// format it offers to the format registry (ieformats.h), whose read, write and test procedures drive
// the plug-in and copy pixels between its buffer and a TIEBitmap. Plug-ins stay loaded until
// IEUnloadIOPlugins (image library shut-down).
//
// Registration runs at start-up, before any load: it takes no lock. Every read, write and test of a
// format runs under that format's lock unless the plug-in declares itself thread-safe.
#include <cstdint>
#include <string>

namespace imaging {

// The camera-raw plug-in of this system. Its formats share the file type IEPluginCameraRawType and
// its reads may ask it for the embedded preview ("RAW_EXTRAPARAMS" = "-e") when a thumbnail is
// wanted.
inline constexpr const char* IECameraRawPluginFileName = "dcrawlib.so";
inline constexpr int32_t IEPluginCameraRawType = 4096;
// Other plug-ins get 4097 plus the number of formats registered before.
inline constexpr int32_t IEPluginFirstType = 4097;

// Registers every format of the plug-in at LibraryPath, which must be an absolute path: a bare name
// would let the loader search the library path, where a planted library would run in-process.
// Returns the file type of the last format registered; 0 when nothing was registered (a plug-in
// of that file name is registered already, the path is not absolute, the library cannot be loaded
// or lacks an entry point), with the reason in *Error when given. Formats registered before a
// failure stay registered.
int32_t IERegisterIOPlugin(const std::string& LibraryPath, std::string* Error = nullptr);

// Removes the rows of every plug-in from the registry and unloads them.
void IEUnloadIOPlugins();

// Number of formats registered from plug-ins.
int32_t IEIOPluginCount();

} // namespace imaging
