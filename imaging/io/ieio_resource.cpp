// Loading a picture kept among a module's resources: those of a Windows program file through the
// resource extractor; the program's own are its Qt resources, where a resource of type T and name N
// is the file ":/T/N" of the program, or of a Qt binary resource file named as the module.
#include "imaging/io/ieio.h"

#include "imaging/container/iememstream.h"
#include "imaging/container/ieresourceextractor.h"
#include "imaging/io/params/ioparams.h"
#include "platform/rtl/exception.h"

#include <QDir>
#include <QFile>
#include <QResource>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

namespace imaging {

namespace {

// The entry of Folder named Name, letter case ignored (the first one when several differ only in it).
std::optional<QString> FindEntry(const QString& Folder, const std::string& Name, QDir::Filters Kind) {
    const QString wanted = QString::fromStdString(Name);
    for (const QString& entry : QDir(Folder).entryList(Kind))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return Folder + "/" + entry;
    return std::nullopt;
}

bool IsThisProgram(const std::string& ModulePath) {
    if (ModulePath.empty()) return true;
    std::error_code error;
    const auto self = std::filesystem::canonical("/proc/self/exe", error);
    return !error && std::filesystem::equivalent(self, ModulePath, error);
}

// A resource file mapped into the resource tree under a root of its own for as long as it lives.
class TMappedModule {
public:
    explicit TMappedModule(const std::string& ModulePath) {
        static std::atomic<int> serial{0};
        if (IsThisProgram(ModulePath)) return;
        fPath = QString::fromStdString(ModulePath);
        fRoot = QStringLiteral("/glimmer-module-%1").arg(++serial);
        if (!QResource::registerResource(fPath, fRoot)) throw platform::EFOpenError(ModulePath, "Not a resource file");
    }
    ~TMappedModule() {
        if (!fRoot.isEmpty()) QResource::unregisterResource(fPath, fRoot);
    }
    TMappedModule(const TMappedModule&) = delete;
    TMappedModule& operator=(const TMappedModule&) = delete;
    QString Root() const { return ":" + fRoot; }

private:
    QString fPath, fRoot;
};

// The bytes of the resource, or nothing when the module has no such type or name.
std::optional<std::vector<uint8_t>> ReadResource(const std::string& ModulePath, const std::string& Type,
                                                  const std::string& Name) {
    if (!IsThisProgram(ModulePath)) {
        // The type by its name or its friendly name ("RCData"), the name by its text.
        const TIEResourceExtractor extractor(ModulePath);
        if (extractor.GetIsValid()) {
            const std::span<const uint8_t> data = extractor.GetBuffer(Type, Name);
            if (data.empty()) return std::nullopt;
            return std::vector<uint8_t>(data.begin(), data.end());  // the load may outlive the extractor
        }
    }
    TMappedModule module(ModulePath);
    const std::optional<QString> folder = FindEntry(module.Root(), Type, QDir::Dirs);
    const std::optional<QString> file = folder ? FindEntry(*folder, Name, QDir::Files) : std::nullopt;
    if (!file) return std::nullopt;
    QFile f(*file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

void TRovodErIO::LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                                  const std::string& ResourceName, int32_t Format) {
    // Shared with a background load, which may run after this call has returned.
    auto data = std::make_shared<const std::vector<uint8_t>>(
        ReadResource(ModulePath, ResourceType, ResourceName).value_or(std::vector<uint8_t>{}));
    if (StartAsync([this, data, Format] { LoadResourceData(*data, Format); })) return;
    LoadResourceData(*data, Format);
}

void TRovodErIO::LoadResourceData(const std::vector<uint8_t>& Data, int32_t Format) {
    struct TResourceFlag {
        TIOParamsVals& Params;
        explicit TResourceFlag(TIOParamsVals& P) : Params(P) { Params.IsResource = true; }
        ~TResourceFlag() { Params.IsResource = false; }
    } flag(Params());
    // An empty resource is refused like a missing one: Aborting set, nothing loaded.
    LoadFromBuffer(Data.empty() ? nullptr : Data.data(), static_cast<int64_t>(Data.size()), Format);
}

} // namespace imaging
