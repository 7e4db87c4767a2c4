/*
 * Loads external format plug-ins with dlopen and makes each of their formats usable as an ordinary
 * row of the format registry. Registration builds one entry per format in a process-wide list; the
 * row's read, write and test procedures later find that entry again by file type. Each such call
 * builds a call context, takes the format's lock if it has one, opens a handle, runs the plug-in
 * and exchanges pixels row by row. The plug-in reaches the stream, progress and parameters through
 * callbacks that turn exceptions into return values or a failure flag, which the caller examines
 * once the plug-in has returned.
 */
#include "imaging/io/ieplugins.h"

#include "imaging/codecs/camraw/rawmetadata.h"
#include "imaging/container/iebitmap.h"
#include "imaging/container/iememstream.h"
#include "imaging/container/iestreams.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ieio.h"
#include "imaging/io/ieplugabi.h"
#include "imaging/io/params/ioparams.h"
#include "imaging/io/params/ioparamsbyname.h"
#include "imaging/processing/ierotate.h"
#include "platform/rtl/streams.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {

namespace {

// One entry stands for one format, not one library: a plug-in offering three formats gets three
// entries with the same entry points but different pluginFormat and, where needed, separate locks.
struct TIEIOPlugin {
    // Each entry holds its own dlopen reference to the library, which IEUnloadIOPlugins gives back
    // with one dlclose per entry.
    void* libhandle = nullptr;
    TIEX_ExecuteRead ExecuteRead = nullptr;
    TIEX_ExecuteWrite ExecuteWrite = nullptr;
    TIEX_ExecuteTry ExecuteTry = nullptr;
    TIEX_AddParameter AddParameter = nullptr;
    TIEX_SetCallBacks SetCallBacks = nullptr;
    TIEX_Initialize Initialize = nullptr;
    TIEX_Finalize Finalize = nullptr;
    TIEX_GetInfo GetInfo = nullptr;
    TIEX_SetInfo SetInfo = nullptr;
    int32_t FileType = 0;
    int32_t Capability = 0;
    // The format's index within its plug-in, counted from 0; THandle passes it to Initialize to
    // say which format is meant.
    int32_t pluginFormat = 0;
    std::string DLLFileName;
    bool use_cdecl = false;
    std::unique_ptr<std::mutex> PluginsCS;  // nil when the plug-in needs no lock
    bool IsCameraRaw = false;
};

// Never destroyed at exit (a decoding thread may still be inside a plug-in); plug-ins are released
// only explicitly.
std::vector<std::unique_ptr<TIEIOPlugin>>& Plugins() {
    // The entries are held by pointer, so the pointers FindPlugin returns and the mutexes inside
    // the entries stay put when the vector grows.
    static auto* list = new std::vector<std::unique_ptr<TIEIOPlugin>>();
    return *list;
}

// The first match wins, which matters for camera-raw formats because they share one file type.
TIEIOPlugin* FindPlugin(int32_t FileType) {
    for (auto& p : Plugins())
        if (p->FileType == FileType) return p.get();
    return nullptr;
}

std::string FileNamePart(const std::string& Path) {
    const size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Changes ASCII letters only and does not depend on the locale: 'D' (68) becomes 'd' (100), while
// bytes of accented characters stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// ---- Call context and callbacks ----------------------------------------------------------------------

// What the callbacks of one read, write or test reach through UserData.
struct TCallContext {
    // Progress and Params may be nil, as in a test, and the callbacks that use them check for
    // that.
    TProgressRec* Progress = nullptr;
    platform::TStream* Stream = nullptr;
    TIOParamsVals* Params = nullptr;
    bool Failed = false;  // a position beyond 32 bits, a failed seek or a short write
};

// UserData is the address THandle gave to SetCallBacks, so the context must outlive the handle;
// callers declare it first for that reason.
TCallContext& Ctx(void* UserData) { return *static_cast<TCallContext*>(UserData); }

// The callbacks run inside plug-in code: nothing may leave them as an exception.
void CbProgress(int32_t percentage, void* UserData) {
    TCallContext& c = Ctx(UserData);
    try {
        if (c.Progress != nullptr && c.Progress->fOnProgress) c.Progress->fOnProgress(c.Progress->Sender, percentage);
    } catch (...) {
    }
}

// A result of 0 covers an unusable buffer, the end of the stream and an exception alike. Unlike a
// short write, a short read does not set Failed; judging it is left to the plug-in.
int32_t CbRead(void* buffer, int32_t bufferLength, void* UserData) {
    TCallContext& c = Ctx(UserData);
    if (buffer == nullptr || bufferLength <= 0) return 0;
    try {
        return static_cast<int32_t>(std::max<int64_t>(0, c.Stream->Read(buffer, bufferLength)));
    } catch (...) {
        return 0;
    }
}

int32_t CbWrite(const void* buffer, int32_t bufferLength, void* UserData) {
    TCallContext& c = Ctx(UserData);
    if (buffer == nullptr || bufferLength <= 0) return 0;
    // Stays 0 when Write throws, so the comparison below catches exceptions and short writes
    // alike: 4096 bytes asked and 1000 written sets Failed and returns 1000.
    int64_t written = 0;
    try {
        written = c.Stream->Write(buffer, bufferLength);
    } catch (...) {
    }
    if (written != bufferLength) c.Failed = true;
    return static_cast<int32_t>(std::max<int64_t>(0, written));
}

void CbPositionSet(int32_t position, void* UserData) {
    TCallContext& c = Ctx(UserData);
    try {
        // The sign is tested first, so a negative position does not reach Seek. This also refuses
        // the -1 that CbPositionGet answers on error, should a plug-in pass it back as a position.
        if (position < 0 || c.Stream->Seek(position, platform::TSeekOrigin::soBeginning) != position) c.Failed = true;
    } catch (...) {
        c.Failed = true;
    }
}

// A position or size that does not fit the interface's 32 bits is an error, not a wrapped number.
int32_t Clamp32(TCallContext& c, int64_t Value) {
    // 2147483647 still passes; 2147483648 gives -1 and sets Failed, so the operation counts as
    // failed even if the plug-in ignores the -1.
    if (Value < 0 || Value > std::numeric_limits<int32_t>::max()) {
        c.Failed = true;
        return IEPluginPositionError;
    }
    return static_cast<int32_t>(Value);
}

int32_t CbPositionGet(void* UserData) {
    TCallContext& c = Ctx(UserData);
    try {
        return Clamp32(c, c.Stream->GetPosition());
    } catch (...) {
        c.Failed = true;
        return IEPluginPositionError;
    }
}

int32_t CbLength(void* UserData) {
    TCallContext& c = Ctx(UserData);
    try {
        return Clamp32(c, c.Stream->GetSize());
    } catch (...) {
        c.Failed = true;
        return IEPluginPositionError;
    }
}

void CbGetParameter(const char* Param, char* value, void* UserData) {
    TCallContext& c = Ctx(UserData);
    if (c.Params == nullptr || Param == nullptr || value == nullptr) return;
    try {
        const std::string text = IEGetParamByName(*c.Params, Param);
        // One byte is kept for the terminating zero: a text of 2000 bytes is cut to 1023 and the
        // zero goes to value[1023].
        const size_t n = std::min(text.size(), static_cast<size_t>(IEPluginParamBufferSize - 1));
        std::memcpy(value, text.data(), n);
        value[n] = '\0';
    } catch (...) {
        // The plug-in may read its buffer whatever happened, so an exception leaves an empty
        // string there instead of old contents.
        value[0] = '\0';
    }
}

void CbSetParameter(const char* Param, const char* value, void* UserData) {
    TCallContext& c = Ctx(UserData);
    if (c.Params == nullptr || Param == nullptr || value == nullptr) return;
    try {
        IESetParamByName(*c.Params, Param, value);
    } catch (...) {
    }
}

// One open handle with its callbacks; closed on every way out.
class THandle {
public:
    // The callbacks are installed as soon as the handle exists, before the host runs any Execute
    // function on it. Context is kept by address, not copied.
    THandle(const TIEIOPlugin& Plugin, TCallContext& Context) : fPlugin(Plugin), fHandle(Plugin.Initialize(Plugin.pluginFormat)) {
        if (fHandle != nullptr)
            Plugin.SetCallBacks(fHandle, CbProgress, CbRead, CbWrite, CbPositionSet, CbPositionGet, CbLength,
                                CbGetParameter, CbSetParameter, &Context);
    }
    ~THandle() {
        if (fHandle != nullptr) fPlugin.Finalize(fHandle);
    }
    // A copy would pass the same handle to Finalize twice.
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    void* Get() const { return fHandle; }
    // False when the plug-in could not open a handle; nothing else may be asked then.
    bool Valid() const { return fHandle != nullptr; }
    // The 32-bit integer an info code points at, or Default when the plug-in answers nil.
    int32_t Int(int32_t Code, int32_t Default = 0) const {
        // The answer is a pointer into the plug-in's memory; memcpy reads it without assuming that
        // it is aligned for an int32_t.
        const void* p = fPlugin.GetInfo(fHandle, Code);
        int32_t v = Default;
        if (p != nullptr) std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Copies the text, so the result stays usable after the handle has been finalised; a nil
    // answer becomes an empty string.
    std::string Text(int32_t Code) const {
        const char* p = static_cast<const char*>(fPlugin.GetInfo(fHandle, Code));
        return p != nullptr ? std::string(p) : std::string();
    }

private:
    const TIEIOPlugin& fPlugin;
    void* fHandle;
};

// The format's lock, or none for a thread-safe plug-in.
std::unique_lock<std::mutex> LockOf(TIEIOPlugin& Plugin) {
    // An empty unique_lock owns nothing and releases nothing, so callers treat both cases alike.
    // The mutex is not recursive: a thread holding it must not start another call on the same
    // format.
    return Plugin.PluginsCS ? std::unique_lock<std::mutex>(*Plugin.PluginsCS) : std::unique_lock<std::mutex>();
}

// ---- Pixels ----------------------------------------------------------------------------------------------

constexpr int32_t kPixelFormatCount = 9;  // 0 (a file) .. 8 (ie48RGB)

// Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The width is widened
// first so that the product is computed in 64 bits.
int64_t RowLength(int32_t Width, TIEPixelFormat Format) {
    return (static_cast<int64_t>(Width) * IEBitsPerPixel[static_cast<size_t>(Format)] + 7) / 8;
}

// The interface's 24-bit rows are red, green, blue and its 48-bit samples big-endian; the bitmaps
// hold blue, green, red and native 16-bit samples. The exchange is its own inverse.
void ExchangeRow(uint8_t* Row, int64_t Length, TIEPixelFormat Format) {
    if (Format == TIEPixelFormat::ie24RGB) {
        // The bound leaves an incomplete last pixel alone; with Length 6 the swaps are 0 with 2
        // and 3 with 5.
        for (int64_t i = 0; i + 2 < Length; i += 3) std::swap(Row[i], Row[i + 2]);
    } else if (Format == TIEPixelFormat::ie48RGB) {
        // Swaps the two bytes within each sample, 12 34 becoming 34 12; the order of the channels
        // is not touched.
        for (int64_t i = 0; i + 1 < Length; i += 2) std::swap(Row[i], Row[i + 1]);
    }
}

void SetSampleLayout(TIOParamsVals& Params, TIEPixelFormat Format) {
    switch (Format) {
    case TIEPixelFormat::ie1g: Params.BitsPerSample = 1; Params.SamplesPerPixel = 1; break;
    case TIEPixelFormat::ie8p:
    case TIEPixelFormat::ie8g: Params.BitsPerSample = 8; Params.SamplesPerPixel = 1; break;
    case TIEPixelFormat::ie16g: Params.BitsPerSample = 16; Params.SamplesPerPixel = 1; break;
    case TIEPixelFormat::ie24RGB: Params.BitsPerSample = 8; Params.SamplesPerPixel = 3; break;
    case TIEPixelFormat::ie32f: Params.BitsPerSample = 32; Params.SamplesPerPixel = 1; break;
    case TIEPixelFormat::ieCMYK: Params.BitsPerSample = 8; Params.SamplesPerPixel = 4; break;
    case TIEPixelFormat::ie48RGB: Params.BitsPerSample = 16; Params.SamplesPerPixel = 3; break;
    // Format 0, an encoded file, ends here: its layout is known only once the file has been
    // decoded, and PluginRead then takes it over from the inner loader.
    default: break;
    }
}

// Copies the plug-in's rows into Bitmap: in their own format when the caller wants native pixels
// (and for 1-bit and 24-bit rows), else through a bitmap of their format converted to 24-bit.
void CopyBuffer(const uint8_t* Buffer, int32_t Width, int32_t Height, TIEPixelFormat Format, TIEBitmap& Bitmap,
                bool Native) {
    // An 8-bit grey image, for example, stays 8-bit when Native is set and otherwise passes
    // through the temporary bitmap to become 24-bit.
    const bool direct = Native || Format == TIEPixelFormat::ie1g || Format == TIEPixelFormat::ie24RGB;
    TIEBitmap temporary;
    TIEBitmap& target = direct ? Bitmap : temporary;
    target.Allocate(Width, Height, Format);
    // The plug-in's rows follow each other without padding, so row y starts at length * y; the
    // bitmap's rows are asked for one by one because their spacing may differ.
    const int64_t length = RowLength(Width, Format);
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* row = target.GetRow(y);
        std::memcpy(row, Buffer + length * y, static_cast<size_t>(length));
        // Both roads read 48-bit samples as big-endian, so the colours do not depend on the road.
        ExchangeRow(row, length, Format);
    }
    if (!direct) {
        Bitmap.Allocate(Width, Height, TIEPixelFormat::ie24RGB);
        Bitmap.CopyAndConvertFormat(&temporary);
    }
}

// ---- Read, test, write ------------------------------------------------------------------------------

void PluginRead(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview);

// The embedded thumbnail instead of the image: the host's Exif road first, then the camera-raw
// plug-in's own preview. True when Bitmap received one.
bool ReadThumbnail(TIEIOPlugin& Plugin, platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress) {
    // Both attempts below move the stream, so its position is kept for the second attempt and for
    // the full read that follows when no thumbnail is found.
    const int64_t start = Stream.GetPosition();
    // Drops a thumbnail left from an earlier read; otherwise the test below could take it for one
    // found in this stream.
    if (IOParams.EXIF_Bitmap) IOParams.EXIF_Bitmap->FreeImage(true);
    // With the flag cleared, a nested PluginRead does not come back here. The camera-raw attempt
    // below depends on it, since it runs with Preview false.
    IOParams.SetGetThumbnail(false);
    // A parameters-only read: no pixels are delivered, but the metadata gathered on the way may
    // fill EXIF_Bitmap.
    PluginRead(Stream, nullptr, IOParams, Progress, true);
    IOParams.SetGetThumbnail(true);
    if (IOParams.EXIF_Bitmap && !IOParams.EXIF_Bitmap->IsEmpty() && Bitmap != nullptr) {
        Bitmap->Assign(IOParams.EXIF_Bitmap.get());
        return true;
    }
    if (Plugin.IsCameraRaw && Bitmap != nullptr) {
        const std::string extra = IOParams.RAW_ExtraParams;
        // The plug-in can fetch this value through the getparam callback; the caller's own setting
        // is put back after the read.
        IOParams.RAW_ExtraParams = "-e";
        IOParams.SetGetThumbnail(false);
        Stream.SetPosition(start);
        PluginRead(Stream, Bitmap, IOParams, Progress, false);
        IOParams.SetGetThumbnail(true);
        IOParams.RAW_ExtraParams = extra;
        // PluginRead clears the abort flag when it starts, so this reflects the preview attempt
        // alone. A failure here does not stick either, because the full read clears the flag
        // again.
        if (!Progress.IsAborting()) return true;
    }
    Stream.SetPosition(start);
    return false;
}

void PluginRead(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                bool Preview) {
    TIEIOPlugin* plugin = FindPlugin(IOParams.FileType);
    if (plugin == nullptr) return;
    // Must come before the lock is taken: ReadThumbnail calls PluginRead again for the same
    // format, which would block on a mutex this thread already held. When it returns false, the
    // full image is read instead.
    if (IOParams.GetThumbnail() && !Preview && ReadThumbnail(*plugin, Stream, Bitmap, IOParams, Progress)) return;

    // The order of these locals matters. They are destroyed in reverse, so the handle is finalised
    // while its context, the buffered stream and the lock still exist.
    auto lock = LockOf(*plugin);
    TIEBufferedReadStream buffered(Stream, Preview ? 8192 : 1048576, true);
    TCallContext context{&Progress, &buffered, &IOParams};
    if (Progress.Aborting != nullptr) *Progress.Aborting = false;
    THandle handle(*plugin, context);
    if (!handle.Valid()) return Progress.SetAborting();
    // Done before the plug-in runs, so that parameters it sets by name during ExecuteRead come
    // later and can replace what was found here.
    if (handle.Int(IEPluginInfoHostMetadata) != 0) IEReadRawMetadata(buffered, IOParams);

    plugin->ExecuteRead(handle.Get(), Preview ? 1 : 0);

    const int32_t width = handle.Int(IEPluginInfoWidth), height = handle.Int(IEPluginInfoHeight);
    const int32_t format = handle.Int(IEPluginInfoPixelFormat);
    const auto* buffer = static_cast<const uint8_t*>(plugin->GetInfo(handle.Get(), IEPluginInfoBuffer));
    IOParams.Width = width;
    IOParams.Height = height;
    // Nil means the plug-in knows no separate original size, and the decoded size stands in for
    // both values. The height is asked for only when the width was answered.
    const bool hasOriginal = plugin->GetInfo(handle.Get(), IEPluginInfoOriginalWidth) != nullptr;
    IOParams.OriginalWidth = hasOriginal ? handle.Int(IEPluginInfoOriginalWidth) : width;
    IOParams.OriginalHeight = hasOriginal ? handle.Int(IEPluginInfoOriginalHeight) : height;
    // Keeps a foreign number from being cast to an enumeration value and used as an index into
    // IEBitsPerPixel; 8 passes, 9 and -1 do not.
    const bool knownFormat = format >= 0 && format < kPixelFormatCount;
    if (knownFormat) SetSampleLayout(IOParams, static_cast<TIEPixelFormat>(format));
    IOParams.FreeColorMap();

    // A preview delivers no pixels, so a missing buffer is an error only for a full read, whereas
    // a stream failure counts for both. The parameters above are filled in even when the read is
    // then aborted.
    if (context.Failed || (!Preview && (buffer == nullptr || !knownFormat))) {
        Progress.SetAborting();
        return;
    }
    // Comes after the failure check, so a caller that passes no bitmap still learns that the read
    // failed.
    if (Preview || Bitmap == nullptr) return;
    // The buffer holds a complete encoded file, which the library's own loaders decode straight
    // into Bitmap.
    if (format == 0) {
        const int32_t size = handle.Int(IEPluginInfoBufferSize);
        TIEMemStream file(buffer, size);
        auto io = TRovodErIO::CreateFromBitmap(Bitmap);
        if (!io->LoadFromStream(file)) {
            Progress.SetAborting();
            return;
        }
        // Replaces the parameters set so far, including the size the plug-in reported, with those
        // of the decoded file.
        IOParams.Assign(io->Params());
        return;
    }
    // Checked only for raw pixels: an encoded file brings its own size, so the branch above does
    // not need the plug-in's.
    if (width <= 0 || height <= 0) {
        Progress.SetAborting();
        return;
    }
    CopyBuffer(buffer, width, height, static_cast<TIEPixelFormat>(format), *Bitmap, IOParams.IsNativePixelFormat);
    if (IOParams.EXIF_HasEXIFData && IOParams.EnableAdjustOrientation()) {
        IEApplyExifOrientation(Bitmap, IOParams.EXIF_Orientation());
        // 1 is the Exif value for an upright image; leaving the old value would have the pixels
        // turned a second time by whoever applies it next.
        IOParams.SetEXIF_Orientation(1);
    }
}

bool PluginTry(platform::TStream& Stream, int32_t TryingFormat) {
    TIEIOPlugin* plugin = FindPlugin(TryingFormat);
    if (plugin == nullptr) return false;
    auto lock = LockOf(*plugin);
    // A test has neither progress nor parameters, so those callbacks do nothing here; only the
    // stream is reachable.
    TCallContext context{nullptr, &Stream, nullptr};
    THandle handle(*plugin, context);
    // Failed is looked at last because ExecuteTry is what may set it; a plug-in that claims the
    // format after a failed seek is not believed.
    return handle.Valid() && plugin->ExecuteTry(handle.Get()) != 0 && !context.Failed;
}

void PluginWrite(platform::TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    TIEIOPlugin* plugin = FindPlugin(IOParams.FileType);
    if (plugin == nullptr) return;
    // An image without pixels is reported as aborted before any lock or handle is taken.
    if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) {
        Progress.SetAborting();
        return;
    }
    TCallContext context{&Progress, &Stream, &IOParams};
    if (Progress.Aborting != nullptr) *Progress.Aborting = false;
    auto lock = LockOf(*plugin);
    THandle handle(*plugin, context);
    if (!handle.Valid()) return Progress.SetAborting();
    // Formats the interface has no number for go out as 24-bit.
    TIEBitmap converted;
    // Points at the caller's bitmap or the converted copy; everything below must use source so
    // that size, format number and rows belong together.
    TIEBitmap* source = Bitmap;
    if (static_cast<int32_t>(Bitmap->GetPixelFormat()) >= kPixelFormatCount) {
        converted.Allocate(Bitmap->GetWidth(), Bitmap->GetHeight(), TIEPixelFormat::ie24RGB);
        converted.CopyAndConvertFormat(Bitmap);
        source = &converted;
    }
    int32_t width = source->GetWidth(), height = source->GetHeight();
    int32_t format = static_cast<int32_t>(source->GetPixelFormat());
    // SetInfo receives addresses of local variables, so these and the pixel buffer have to stay
    // alive until ExecuteWrite has returned.
    plugin->SetInfo(handle.Get(), IEPluginInfoWidth, &width);
    plugin->SetInfo(handle.Get(), IEPluginInfoHeight, &height);
    plugin->SetInfo(handle.Get(), IEPluginInfoPixelFormat, &format);
    const int64_t length = RowLength(width, source->GetPixelFormat());
    // Computed in 64 bits: 1920 by 1080 pixels of 24 bits give rows of 5760 bytes and a buffer of
    // 6220800.
    std::vector<uint8_t> buffer(static_cast<size_t>(length * height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = buffer.data() + length * y;
        // The exchange is done on this copy, which leaves the caller's bitmap unchanged.
        std::memcpy(row, source->GetRow(y), static_cast<size_t>(length));
        ExchangeRow(row, length, source->GetPixelFormat());
    }
    plugin->SetInfo(handle.Get(), IEPluginInfoBuffer, buffer.data());
    plugin->ExecuteWrite(handle.Get());
    // A stream that took less than the plug-in wrote is a failed save, whatever the plug-in thinks.
    if (context.Failed) Progress.SetAborting();
}

// F is deduced from the field passed in, so each symbol is cast to that field's function type.
// Missing keeps the first absent name only, which lets the caller look up all entries and test
// once.
template <typename F>
bool Lookup(void* Library, const char* Name, F& Entry, std::string& Missing) {
    Entry = reinterpret_cast<F>(dlsym(Library, Name));
    if (Entry == nullptr && Missing.empty()) Missing = Name;
    return Entry != nullptr;
}

void SetError(std::string* Error, std::string Text) {
    if (Error != nullptr) *Error = std::move(Text);
}

} // namespace

int32_t IERegisterIOPlugin(const std::string& LibraryPath, std::string* Error) {
    // Refused before dlopen is reached, since a name without a slash would be searched for in the
    // library path.
    if (LibraryPath.empty() || LibraryPath.front() != '/') {
        SetError(Error, "the plug-in \"" + LibraryPath + "\" is not named by an absolute path");
        return 0;
    }
    const std::string name = FileNamePart(LibraryPath);
    // Compares file names, not whole paths, so the same file name in another directory is refused
    // too. It runs once, before the loop, so the formats of one plug-in do not collide with each
    // other.
    for (const auto& p : Plugins())
        if (FileNamePart(p->DLLFileName) == name) {
            SetError(Error, "a plug-in named \"" + name + "\" is registered already");
            return 0;
        }
    // Holds the last type registered. If format 2 fails after 0 and 1 succeeded, the caller gets a
    // non-zero result together with a text in Error.
    int32_t result = 0;
    for (int32_t i = 0;; ++i) {
        // Opening the same library again for each format only raises its reference count.
        // RTLD_LOCAL keeps its symbols out of later symbol resolution, useful as every plug-in
        // exports the same names.
        void* library = dlopen(LibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            SetError(Error, "the plug-in \"" + LibraryPath + "\" cannot be loaded: " + (why ? why : "unknown error"));
            break;
        }
        auto plugin = std::make_unique<TIEIOPlugin>();
        plugin->libhandle = library;
        plugin->use_cdecl = dlsym(library, "ZEZ_UseCDECL") != nullptr;
        std::string missing;
        Lookup(library, "ZEZ_ExecuteRead", plugin->ExecuteRead, missing);
        Lookup(library, "ZEZ_ExecuteWrite", plugin->ExecuteWrite, missing);
        Lookup(library, "ZEZ_ExecuteTry", plugin->ExecuteTry, missing);
        Lookup(library, "ZEZ_AddParameter", plugin->AddParameter, missing);
        Lookup(library, "ZEZ_SetCallBacks", plugin->SetCallBacks, missing);
        Lookup(library, "ZEZ_Initialize", plugin->Initialize, missing);
        Lookup(library, "ZEZ_Finalize", plugin->Finalize, missing);
        Lookup(library, "ZEZ_GetInfo", plugin->GetInfo, missing);
        Lookup(library, "ZEZ_SetInfo", plugin->SetInfo, missing);
        if (!missing.empty()) {
            // An entry has no destructor that closes its library, so each failure after dlopen has
            // to do it here.
            dlclose(library);
            SetError(Error, "the plug-in \"" + LibraryPath + "\" lacks the entry point " + missing);
            break;
        }
        plugin->DLLFileName = LibraryPath;
        plugin->pluginFormat = i;
        // A match anywhere in the name, ignoring ASCII case, is enough.
        plugin->IsCameraRaw = Lower(name).find(IECameraRawPluginFileName) != std::string::npos;
        // The size counts camera-raw entries too: with one of those registered before, the next
        // ordinary format gets 4097 + 1 = 4098.
        plugin->FileType = plugin->IsCameraRaw ? IEPluginCameraRawType
                                               : IEPluginFirstType + static_cast<int32_t>(Plugins().size());
        TCallContext context;
        int32_t count = 1;
        // Filled while the handle is open but registered after it is closed, so it outlives the
        // block below.
        std::unique_ptr<TIEFileFormatInfo> row;
        {
            THandle handle(*plugin, context);
            if (!handle.Valid()) {
                // The handle is nil here, so its destructor will not call Finalize in the library
                // just closed.
                dlclose(library);
                SetError(Error, "the plug-in \"" + LibraryPath + "\" opens no handle for its format " + std::to_string(i));
                break;
            }
            count = handle.Int(IEPluginInfoFormatCount, 1);
            plugin->Capability = handle.Int(IEPluginInfoCapability);
            const std::string extensions = handle.Text(IEPluginInfoExtensions);
            const int32_t type = plugin->FileType;
            // The fourth argument is the first extension: "tif;tiff" gives "tif", and a list
            // without a semicolon is taken whole. Procedures are left empty for what the
            // capability bits do not offer.
            row = std::make_unique<TIEFileFormatInfo>(
                type, handle.Text(IEPluginInfoFormatName), extensions, extensions.substr(0, extensions.find(';')),
                false, TPreviewParams{},
                (plugin->Capability & IEPluginCanRead) ? TIEReadImageStream(PluginRead) : TIEReadImageStream(),
                (plugin->Capability & IEPluginCanWrite) ? TIEWriteImageStream(PluginWrite) : TIEWriteImageStream(),
                (plugin->Capability & IEPluginCanRead) ? TIETryImageStream(PluginTry) : TIETryImageStream());
        }
        // A capability of 17 means read and write without the thread-safe bit, so that format gets
        // a mutex.
        if (!(plugin->Capability & IEPluginThreadSafe)) plugin->PluginsCS = std::make_unique<std::mutex>();
        result = plugin->FileType;
        // The entry goes into the list before its row is published, so FindPlugin already knows
        // the type when the row can be used.
        Plugins().push_back(std::move(plugin));
        IEFormatRegistryAdd(std::move(row));
        // A count of 3 registers formats 0, 1 and 2; a nil answer counts as 1, and 0 also ends
        // after the first format.
        if (i + 1 >= count) break;
    }
    return result;
}

void IEUnloadIOPlugins() {
    for (auto& p : Plugins()) {
        // The row goes before its library, so the registry does not offer procedures for an
        // unloaded plug-in. No format lock is taken here: the caller must make sure that no read,
        // write or test is still running.
        IEFormatRegistryRemove(p->FileType);
        dlclose(p->libhandle);
    }
    Plugins().clear();
}

int32_t IEIOPluginCount() { return static_cast<int32_t>(Plugins().size()); }

} // namespace imaging
