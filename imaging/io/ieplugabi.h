#pragma once
// The binary interface between the image library and an external format plug-in: a shared object
// exporting the nine "ZEZ_" entry points below (all of them, else it is refused). One handle is
// opened per read, write or test (ZEZ_Initialize .. ZEZ_Finalize); the host hands the plug-in
// callbacks for stream access, progress and parameters by name (ioparamsbyname.h) and exchanges
// pixels through a buffer of rows, top to bottom, without padding.
//
// For plug-in writers:
// - Integers are 32-bit. Stream positions and lengths beyond 2 GiB - 1 cannot be expressed: the host
//   answers IEPluginPositionError (-1) for such a position or length, and refuses a position it
//   cannot set, rather than wrapping around.
// - The getparam callback writes at most IEPluginParamBufferSize bytes (the terminating zero
//   included) into the plug-in's buffer; longer values are cut. Provide a buffer of that size.
// - 24-bit rows are red, green, blue; 48-bit rows hold big-endian 16-bit samples red, green, blue.
// - A read reports failure by leaving the pixel buffer (code 4) nil; any other failure (a write that
//   could not finish, for example) is reported by setting the parameter "ABORTING" to 1.
// - Exporting "ZEZ_UseCDECL" is accepted for compatibility; this platform has one calling convention.
//
// This header is plain C++ without dependencies, so that a plug-in can include it alone.
#include <cstdint>

extern "C" {

using TIEX_Progress = void (*)(int32_t percentage, void* UserData);
using TIEX_Read = int32_t (*)(void* buffer, int32_t bufferLength, void* UserData);
using TIEX_Write = int32_t (*)(const void* buffer, int32_t bufferLength, void* UserData);
using TIEX_PositionSet = void (*)(int32_t position, void* UserData);
using TIEX_PositionGet = int32_t (*)(void* UserData);
using TIEX_Length = int32_t (*)(void* UserData);
using TIEX_GetParameter = void (*)(const char* Param, char* value, void* UserData);
using TIEX_SetParameter = void (*)(const char* Param, const char* value, void* UserData);

using TIEX_Initialize = void* (*)(int32_t format);
using TIEX_Finalize = void (*)(void* handle);
using TIEX_GetInfo = void* (*)(void* handle, int32_t info);
using TIEX_SetInfo = void (*)(void* handle, int32_t info, void* value);
using TIEX_ExecuteRead = void (*)(void* handle, int32_t parametersOnly);
using TIEX_ExecuteWrite = void (*)(void* handle);
using TIEX_ExecuteTry = int32_t (*)(void* handle);
using TIEX_AddParameter = void (*)(void* handle, const char* param);
using TIEX_SetCallBacks = void (*)(void* handle, TIEX_Progress progressfun, TIEX_Read readfun, TIEX_Write writefun,
                                   TIEX_PositionSet posset, TIEX_PositionGet posget, TIEX_Length lenfun,
                                   TIEX_GetParameter getparam, TIEX_SetParameter setparam, void* UserData);

} // extern "C"

namespace imaging {

inline constexpr int32_t IEPluginParamBufferSize = 1024;
inline constexpr int32_t IEPluginPositionError = -1;

// GetInfo / SetInfo codes.
inline constexpr int32_t IEPluginInfoWidth = 0;
inline constexpr int32_t IEPluginInfoHeight = 1;
inline constexpr int32_t IEPluginInfoPixelFormat = 2;  // a TIEPixelFormat ordinal; 0: the buffer is a file
inline constexpr int32_t IEPluginInfoBuffer = 4;
inline constexpr int32_t IEPluginInfoBufferSize = 6;   // bytes of an encoded file in the buffer
inline constexpr int32_t IEPluginInfoOriginalWidth = 7;  // may answer nil
inline constexpr int32_t IEPluginInfoOriginalHeight = 8;
inline constexpr int32_t IEPluginInfoCapability = 257;
inline constexpr int32_t IEPluginInfoFormatName = 258;
inline constexpr int32_t IEPluginInfoExtensions = 259;  // ";"-separated
inline constexpr int32_t IEPluginInfoHostMetadata = 260;  // non-zero: the host reads Exif/XMP first
inline constexpr int32_t IEPluginInfoFormatCount = 261;

// Capability bits (code 257).
inline constexpr int32_t IEPluginCanRead = 1;     // read and test
inline constexpr int32_t IEPluginCanWrite = 16;
inline constexpr int32_t IEPluginThreadSafe = 256;  // calls need no serialising lock

} // namespace imaging
