/*
 * Keeps settings as a tree of named keys with a root (fRoot) and a current key (fNode), loaded
 * from a file or stream. FindKey and the OpenKey forms move the current key along a backslash
 * path, and the value methods then work on it. With no current key those methods throw, so a
 * failed OpenKey has to be followed by a successful one. A file that could not be read whole sets
 * fKeepOriginal, which makes the next Flush put it aside before replacing it. The destructor saves
 * nothing: changes reach the file or stream through Flush, which SetFileName also calls for the
 * old target.
 */
#include "Common/xmlini.h"

#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/fileutils.h"
#include "Common/wordutils.h"
#include "Common/xmlparser.h"
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/numformat.h"
#include "platform/rtl/streams.h"

namespace common {

namespace {

const TCharSet kPathDelims("\\");

QByteArray Utf8(const QString& s) { return s.toUtf8(); }
std::string NativeName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

[[noreturn]] void FailWith(const std::string& what, int error) {
    throw platform::EWriteError(what + ": " + platform::SystemErrorMessage(error));
}

// Creates the folder with every missing parent; folders made here are private to the user.
void CreateFolders(const std::string& folder) {
    // An empty folder comes from a file name without a slash, or from one directly under "/";
    // neither needs a folder made.
    if (folder.empty()) return;
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) FailWith("Cannot create folder \"" + folder + "\"", ENOTDIR);
        return;
    }
    const auto slash = folder.find_last_of('/');
    // Parents come first: for "x/y/z" with nothing there, the calls make x, then x/y, then x/y/z.
    // A slash at position 0 is the file system's root and ends the recursion.
    if (slash != std::string::npos && slash > 0) CreateFolders(folder.substr(0, slash));
    // Another process may have made the folder since the stat call, so EEXIST is no failure.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) FailWith("Cannot create folder \"" + folder + "\"", errno);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool CopyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The copy counts as made only once it is on disk, because the caller goes on to replace
        // the original.
        if (n == 0) return ::fsync(to) == 0;
        for (ssize_t done = 0; done < n;) {
            // A write may take fewer bytes than asked, so the loop goes on from what is done. A
            // call interrupted by a signal is repeated.
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

// Keeps the file at `path` under the first free name "path.damaged", "path.damaged-2"... before
// it is replaced: a hard link where the file system allows one (no need to read the file), else a
// copy. A file that is gone by now needs no keeping.
void KeepOriginal(const std::string& path) {
    // Linking is tried until it fails for a reason other than a taken name or a missing file. From
    // then on the remaining names are tried with copies, and the source is opened just once.
    bool linkable = true;
    int source = -1;
    for (int n = 1; n <= 1000; ++n) {
        const std::string candidate = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (linkable) {
            // link refuses a name that exists, so an earlier kept file is never overwritten. Both
            // names then share one content, so the file at path has to be replaced by a new one
            // and not written in place.
            if (::link(path.c_str(), candidate.c_str()) == 0) {
                qWarning("Settings file \"%s\" was damaged; it is kept as \"%s\"", path.c_str(), candidate.c_str());
                return;
            }
            if (errno == ENOENT) return;
            if (errno == EEXIST) continue;
            linkable = false;
            source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (source < 0) {
                if (errno == ENOENT) return;
                FailWith("Cannot keep the damaged file \"" + path + "\"", errno);
            }
        }
        // O_EXCL gives the copy the same protection: a name taken in the meantime fails with
        // EEXIST and the next number is tried.
        const int target = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (target < 0 && errno == EEXIST) continue;
        if (target < 0) break;
        const bool copied = CopyBytes(source, target);
        // Saved at once, since close and unlink can change errno before the message is built.
        const int error = errno;
        ::close(target);
        if (!copied) {
            ::unlink(candidate.c_str());
            ::close(source);
            FailWith("Cannot keep the damaged file \"" + path + "\"", error);
        }
        ::close(source);
        qWarning("Settings file \"%s\" was damaged; a copy is kept as \"%s\"", path.c_str(), candidate.c_str());
        return;
    }
    const int error = errno;
    if (source >= 0) ::close(source);
    // Reached when no candidate could be created, or when all 1000 names are taken. The exception
    // leaves Flush before the file is replaced, and fKeepOriginal stays set, so the next Flush
    // tries again.
    FailWith("Cannot keep the damaged file \"" + path + "\"", error);
}

QString RectText(const TRect& r) {
    return QStringLiteral("[%1,%2,%3,%4]").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

} // namespace

// ---- Creation ---------------------------------------------------------------------------------

TXMLIni::TXMLIni(const QString& FileName) {
    if (FileName.isEmpty()) {
        // Without a name there is nothing to load; the store still works in memory.
        fOwnedRoot = std::make_unique<TxmlNode>();
        fOwnedRoot->SetName(QByteArrayLiteral("Root"));
        fRoot = fNode = fOwnedRoot.get();
        return;
    }
    // The file name and stream are still unset here, so this loads the file without flushing
    // anything first.
    SetFileName(FileName);
}

// The stream is kept by address for Flush, so it must outlive its use by this store. Unlike in
// LoadFile, an exception from the parser reaches the caller.
TXMLIni::TXMLIni(platform::TStream& Stream) : fStream(&Stream) {
    fOwnedRoot = std::make_unique<TxmlNode>();
    fOwnedRoot->SetName(QByteArrayLiteral("Root"));
    TxmlParser parser(fOwnedRoot.get());
    parser.LoadFromStream(Stream);
    fRoot = fNode = fOwnedRoot.get();
}

// The tree is not owned here, so Node must stay alive as long as the store uses it.
TXMLIni::TXMLIni(TxmlNode* Node) : fRoot(Node) {}

// Works on the same tree as XMLIni but with a current key of its own, which starts at the same
// place. Holding fSource keeps the other store, and with it the nodes, alive.
TXMLIni::TXMLIni(const IXMLIniPtr& XMLIni)
    : fFileName(XMLIni->GetFileName()),
      fNode(TXMLNodeWrap::NodeOf(XMLIni->GetKeyNode())),
      fRoot(TXMLNodeWrap::NodeOf(XMLIni->GetRoot())),
      fSource(XMLIni) {
    // The flag itself is shared, so once either store has put the damaged file aside, the other
    // does not do it again.
    if (auto* other = dynamic_cast<TXMLIni*>(XMLIni.get())) fKeepOriginal = other->fKeepOriginal;
}

TXMLIni::~TXMLIni() = default;

void TXMLIni::SetFileName(const QString& FileName) {
    // The old target is saved before its tree is dropped. This happens even when the name turns
    // out to be the same, and in that case the tree and the bookmarks stay.
    if (!fFileName.isEmpty() || fStream) Flush();
    if (FileName == fFileName) return;
    fStream = nullptr;
    fNode = nullptr;
    fRoot = nullptr;
    fOwnedRoot.reset();
    fSource.reset();
    // The bookmarks are addresses in the tree just released.
    fBookmarks.clear();
    // A new flag is made instead of clearing the old one, which other stores on the old file may
    // still share.
    fKeepOriginal = std::make_shared<bool>(false);
    fFileName = FileName;
    LoadFile();
}

void TXMLIni::LoadFile() {
    fOwnedRoot = std::make_unique<TxmlNode>();
    fOwnedRoot->SetName(QByteArrayLiteral("Root"));
    fRoot = fNode = fOwnedRoot.get();
    TxmlParser parser(fRoot);
    // A read failure is logged and not passed on, so the store stays usable. The flag makes sure
    // that the unread content is kept before Flush writes over it.
    try {
        parser.LoadFromFile(fFileName);
    } catch (const std::exception& e) {
        qWarning("Settings file \"%s\" cannot be read (%s); starting with empty settings",
                 qUtf8Printable(fFileName), e.what());
        *fKeepOriginal = true;
        return;
    }
    if (parser.Damaged()) {
        qWarning("Settings file \"%s\" is damaged (%s); the values read so far are used",
                 qUtf8Printable(fFileName), qUtf8Printable(parser.DamageReason()));
        *fKeepOriginal = true;
    }
}

// ---- Current key ------------------------------------------------------------------------------

void TXMLIni::SetKeyNode(const IXMLNodePtr& Node) { fNode = TXMLNodeWrap::NodeOf(Node); }
IXMLNodePtr TXMLIni::GetKeyNode() const { return TXMLNodeWrap::Wrap(fNode); }
IXMLNodePtr TXMLIni::GetRoot() const { return TXMLNodeWrap::Wrap(fRoot); }
// Only the root changes; the current key stays where it was, even if it lies in another tree.
void TXMLIni::SetRoot(const IXMLNodePtr& Node) { fRoot = TXMLNodeWrap::NodeOf(Node); }

// Bookmarks are list positions plus one, which leaves 0 for "no current key". The same key gets
// the same number again, and entries stay until SetFileName, so numbers given out do not shift.
int32_t TXMLIni::GetBookmark() {
    if (!fNode) return 0;
    for (size_t i = 0; i < fBookmarks.size(); ++i) {
        if (fBookmarks[i] == fNode) return static_cast<int32_t>(i + 1);
    }
    fBookmarks.push_back(fNode);
    return static_cast<int32_t>(fBookmarks.size());
}

// Whether Node is still an element of the tree; compares addresses only, so a freed key is never touched.
bool TXMLIni::Contains(const TxmlNode* Node) const {
    if (!fRoot) return false;
    // The walk uses a list of its own instead of recursion, so a deep tree does not use up the
    // call stack.
    std::vector<const TxmlNode*> pending{fRoot};
    while (!pending.empty()) {
        const TxmlNode* n = pending.back();
        pending.pop_back();
        if (n == Node) return true;
        for (const TxmlNode* child : *n) pending.push_back(child);
    }
    return false;
}

void TXMLIni::SetBookmark(int32_t Bookmark) {
    TxmlNode* node = Bookmark > 0 && size_t(Bookmark) <= fBookmarks.size() ? fBookmarks[size_t(Bookmark - 1)] : nullptr;
    // A key deleted since it was marked leaves no current key, and the next value access throws.
    fNode = node && Contains(node) ? node : nullptr;
}

// For values: the root is refused as well as a missing current key.
TxmlNode* TXMLIni::ValueKey() const {
    if (!fNode || fNode == fRoot) throw IniException();
    return fNode;
}

// For lists, which are child keys and so may also sit directly under the root.
TxmlNode* TXMLIni::AnyKey() const {
    if (!fNode) throw IniException();
    return fNode;
}

TxmlNode* TXMLIni::StartKey(const QString& Path) const {
    // The reverse of file paths: a leading backslash starts at the current key, none starts at the
    // root. With the current key at A, "\B" means A\B, while "B" means the B under the root.
    TxmlNode* start = Path.startsWith(u'\\') ? fNode : fRoot;
    if (!start) throw IniException();
    return start;
}

void TXMLIni::SectionClear() {
    TxmlNode* key = ValueKey();
    key->Clear();
    if (key->Attributes()) key->EnsureAttributes().Clear();
}

void TXMLIni::SectionDelete() {
    TxmlNode* key = ValueKey();
    // Cleared first so that the store does not point at a removed key; another key has to be
    // opened before the next value access.
    fNode = nullptr;
    key->Remove();
}

// Counts the key's own values, not its child keys. Without a current key it gives 0 and does not
// throw.
int TXMLIni::SectionCount() const {
    const TStrAttrHash* table = fNode ? fNode->Attributes() : nullptr;
    return table ? table->Count() : 0;
}

bool TXMLIni::Check() const { return fRoot ? fRoot->Check() : true; }

void TXMLIni::AddItem(const QString& Item) {
    (void)Item;
    throw platform::Exception("not implemented");
}

// ---- Flush ------------------------------------------------------------------------------------

bool TXMLIni::Flush() {
    if (fReadOnly || !fRoot) return false;
    try {
        if (fStream) {
            fRoot->SaveToStream(*fStream, {}, kFileWriteOptions);
            return true;
        }
        if (fFileName.isEmpty()) return false;
        const std::string path = NativeName(fFileName);
        CreateFolders(FolderOf(path));
        // The whole text is built in memory first, so a failure while saving the tree leaves the
        // file as it was.
        const QByteArray text = fRoot->SaveToBytes({}, kFileWriteOptions);
        // The order matters: the flag is cleared only after the file was put aside, and before the
        // replacement. If the replacement then fails, the next Flush does not keep a second copy.
        if (*fKeepOriginal) {
            KeepOriginal(path);
            *fKeepOriginal = false;
        }
        platform::ReplaceFileAtomically(path, std::string_view(text.constData(), size_t(text.size())), 0600);
        return true;
    } catch (const std::exception& e) {
        qWarning("Settings not written to \"%s\": %s", qUtf8Printable(fFileName), e.what());
        return false;
    }
}

// ---- Key paths --------------------------------------------------------------------------------

bool TXMLIni::FindKey(const QString& Path) {
    // On a miss the current key stays at the deepest key found, unlike in OpenKey: for "A\B\C"
    // without C it is A\B and the result is false.
    fNode = StartKey(Path);
    for (const QString& part : SplitWords(Path, kPathDelims)) {
        TxmlNode* child = fNode->Find(Utf8(part));
        if (!child) return false;
        fNode = child;
    }
    return true;
}

bool TXMLIni::OpenKey(const QString& Path, bool CanCreate, int Index) {
    TxmlNode* node = StartKey(Path);
    const QStringList parts = SplitWords(Path, kPathDelims);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray name = Utf8(parts[i]);
        TxmlNode* child;
        // Index applies to the last part only; the parts before it are looked up by name alone.
        if (i == parts.size() - 1) {
            int position = Index;
            child = node->FindNode(name, position);
        } else {
            child = node->Find(name);
        }
        if (!child) {
            // Without CanCreate a miss anywhere on the path leaves no current key, even if one was
            // open before the call.
            if (!CanCreate) {
                fNode = nullptr;
                return false;
            }
            // From the first missing part on, each part is added in turn: with only A present,
            // "A\B\C" adds B and then C.
            child = node->Add(name);
            child->SetValid(true);
        }
        node = child;
    }
    fNode = node;
    return true;
}

// Returns true only for a key that was already there. After a false result with CanCreate, the
// current key is the new one, unless the path gave no name.
bool TXMLIni::OpenKey(const QString& Path, const QString& Attrs, bool CanCreate) {
    // Remembered because fNode is cleared below, while a path with a leading backslash still has
    // to start from it.
    TxmlNode* const origin = fNode;
    TxmlNode* node = StartKey(Path);
    const QStringList parts = SplitWords(Path, kPathDelims);
    for (qsizetype i = 0; node && i < parts.size(); ++i) {
        const QByteArray name = Utf8(parts[i]);
        node = i == parts.size() - 1 ? node->FindNode(name, Attrs) : node->Find(name);
    }
    // A path without any part names no key and counts as not found, unlike in the other OpenKey.
    if (node && !parts.isEmpty()) {
        fNode = node;
        return true;
    }
    fNode = nullptr;
    if (!CanCreate) return false;

    // Split like a file path: the folder (up to the last "\" or ":") and the new key's name.
    QString path = Path;
    if (path.endsWith(u'\\')) path.chop(1);
    const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u':'));
    // The folder keeps its backslashes: "\Sub\Key" splits into "\Sub\" and "Key", so the folder is
    // still taken from the current key.
    const QString folder = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    if (name.isEmpty()) return false;
    fNode = origin;
    OpenKey(folder, true, -1);
    // The key is added even when one of this name exists, since that one did not match Attrs.
    TxmlNode* created = fNode->Add(Utf8(name));
    created->SetValid(true);
    fNode = created;
    // The first two words of the first line, split at "=" ("Name=a=b" gives Name "a").
    const QStringList lines = SplitLines(Attrs);
    if (!lines.isEmpty()) {
        const TCharSet equals("=");
        created->SetValues(Utf8(ExtractWord(lines.first(), 1, equals)), ExtractWord(lines.first(), 2, equals));
    }
    return false;  // the key was not found, it was made
}

IXMLNodePtr TXMLIni::MoveKey(const QString& OldPath, const QString& NewPath) {
    // Both paths are opened with creation, so a missing old key becomes an empty one and raises no
    // error.
    OpenKey(OldPath, true);
    TxmlNode* a = ValueKey();
    OpenKey(NewPath, true);
    TxmlNode* b = ValueKey();
    // Clearing a key that holds the old one would free it.
    for (const TxmlNode* p = a; p; p = p->Parent()) {
        if (p == b) throw platform::Exception("Cannot move a key into itself");
    }
    // SectionClear works on the current key, which is b only because NewPath was opened last.
    SectionClear();
    TxmlNode* parent = a->Parent();
    if (b->Parent() == parent) parent->Move(b->Index(), parent->Count() - 1);
    else b->SetParent(parent);
    // No values are copied; the two keys exchange names. For siblings Old and New, the key with
    // the values is now called New, and the emptied one is called Old and becomes the current key.
    const QByteArray oldName = a->Name();
    a->SetName(b->Name());
    b->SetName(oldName);
    fNode = b;
    return TXMLNodeWrap::Wrap(b);
}

// ---- Values -----------------------------------------------------------------------------------

void TXMLIni::WriteString(const QString& Name, const QString& Value) { ValueKey()->SetValues(Utf8(Name), Value); }

QString TXMLIni::ReadString(const QString& Name, const QString& Default) const {
    const QString value = ValueKey()->GetValues(Utf8(Name));
    // A stored empty text cannot be told from a missing value: both give Default.
    return value.isEmpty() ? Default : value;
}

void TXMLIni::WriteInteger(const QString& Name, int32_t Value) { WriteString(Name, QString::number(Value)); }

int32_t TXMLIni::ReadInteger(const QString& Name, int32_t Default) const {
    return platform::StrToIntDef(Utf8(ReadString(Name, QString())).toStdString(), Default);
}

void TXMLIni::WriteBool(const QString& Name, bool Value) {
    WriteString(Name, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TXMLIni::ReadBool(const QString& Name, bool Default) const {
    const QString text = ReadString(Name, QString());
    // Default stands in only for a missing or empty value. Any other text that is not "1" or
    // "true" gives false, so "yes" is false even when Default is true.
    if (text.isEmpty()) return Default;
    return text == u"1" || TextEquals(text, QStringLiteral("true"));
}

TRect TXMLIni::ReadRect(const QString& Name, const TRect& Default) const {
    // A missing value is replaced by the text of Default, so both cases go through the same
    // parsing.
    return StrToRect(ReadString(Name, RectText(Default)), Default);
}

void TXMLIni::WriteRect(const QString& Name, const TRect& Value) { WriteString(Name, RectText(Value)); }

TPoint TXMLIni::ReadPoint(const QString& Name, const TPoint& Default) const {
    const QString text = ReadString(Name, QString());
    // For "[5,7]" the first split, at "," and "[", gives "5"; the second, at "," and "]", gives
    // the words "[5" and "7". A coordinate that is no number falls back to its own default,
    // whatever the other holds.
    const QString x = ExtractWord(text, 1, TCharSet(",["));
    const QString y = ExtractWord(text, 2, TCharSet(",]"));
    return {platform::StrToIntDef(x.toStdString(), Default.X), platform::StrToIntDef(y.toStdString(), Default.Y)};
}

void TXMLIni::WritePoint(const QString& Name, const TPoint& Value) {
    WriteString(Name, QStringLiteral("[%1,%2]").arg(Value.X).arg(Value.Y));
}

void TXMLIni::WriteList(const QString& Name, const QString& Text, int32_t Count) {
    TxmlNode* key = AnyKey();
    // An existing list key is reused, so writing again does not add a second key of the same name.
    TxmlNode* list = key->Find(Utf8(Name));
    if (!list) {
        list = key->Add(Utf8(Name));
        list->SetValid(true);
    }
    list->WriteList(SplitLines(Text), Count);
}

QString TXMLIni::ReadList(const QString& Name) const {
    const TxmlNode* list = AnyKey()->Find(Utf8(Name));
    if (!list) return {};
    QStringList items;
    list->ReadList(items);
    QString text;
    for (const QString& item : items) text += item + QStringLiteral("\r\n");
    // Removes the line end after the last item, but also blanks and empty items at either end of
    // the whole text.
    return TrimBlanks(text);
}

int32_t TXMLIni::ReadOrdValue(const QString& Name, const QString& Names, int32_t Default) const {
    // The casts keep the bits, so a Default of -1 passes through as 4294967295 and comes back as
    // -1.
    return static_cast<int32_t>(TXMLNodeWrap(AnyKey()).GetOrdValue(Name, Names, static_cast<uint32_t>(Default)));
}

void TXMLIni::WriteOrdValues(const QString& Name, const QString& Names, int32_t Value) {
    // Writing needs a key below the root, while ReadOrdValue also accepts the root.
    TXMLNodeWrap(ValueKey()).SetOrdValue(Name, Names, static_cast<uint32_t>(Value));
}

} // namespace common
