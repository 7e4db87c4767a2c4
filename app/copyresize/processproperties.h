#pragma once
// What a copy run does with each picture: put it into a new sub-folder of the destination, give it
// a name built from a template, and write it scaled down to a maximum size. The set is made fresh
// for every run from the run's first file and edited in the copy dialog; it is never saved.
#include "app/framework/cmproperties.h"
#include "platform/rtl/geometry.h"

#include <QString>

#include <memory>
#include <vector>

namespace app {

// A section of the set; Active says whether it takes part in the run.
class TCustomProcessProperties : public TCustomProperties {
public:
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }

protected:
    bool FActive = false;
};

class TImageRenameSlice : public common::TPublished {
public:
    const common::TPropertyTable& Properties() const override;
    QString FTemplate;
};

// The name template, kept as slices (the dialog edits each apart) joined in order.
class TImageRenameProperties : public TCustomProcessProperties {
public:
    // Three slices: the name, the picture's date and the counter in parentheses.
    TImageRenameProperties();
    const common::TPropertyTable& Properties() const override;

    int SliceCount() const { return int(FSlices.size()); }
    // The slice at Index (from 0), adding empty slices up to it when the list is shorter.
    TImageRenameSlice& GetSlice(int Index);
    QString Template() const;

    // The new name of FileName, the FileIndex-th file of the run (from 0); see renametemplate.h.
    QString GetFileName(const QString& FileName, int FileIndex) const;

    QString ExampleFileName() const { return FExampleFileName; }
    void SetExampleFileName(const QString& Value) { FExampleFileName = Value; }

private:
    std::vector<std::unique_ptr<TImageRenameSlice>> FSlices;
    QString FExampleFileName;
};

class TImageNewFolderProperties : public TCustomProcessProperties {
public:
    TImageNewFolderProperties();
    const common::TPropertyTable& Properties() const override;
    QString Folder() const { return FFolder; }
    void SetFolder(const QString& Value) { FFolder = Value; }

private:
    QString FFolder;
};

class TImageResizeProperties : public TCustomProcessProperties {
public:
    const common::TPropertyTable& Properties() const override;

    bool MaintainAspectRatio() const { return FMaintainAspectRatio; }
    void SetMaintainAspectRatio(bool Value) { FMaintainAspectRatio = Value; }
    platform::TSize Size() const { return FSize; }
    void SetSize(platform::TSize Value) { FSize = Value; }
    platform::TSize OriginalSize() const { return FOriginalSize; }
    // Also makes it the size to write, with its proportions kept.
    void SetOriginalSize(platform::TSize Value);

    // Writes FileName scaled into Size at Destination when it is larger than Size; False when
    // nothing was written (the picture fits, is no picture, or Destination is another existing file).
    bool ResizeTo(const QString& FileName, const QString& Destination) const;

private:
    bool FMaintainAspectRatio = false;
    platform::TSize FSize;
    platform::TSize FOriginalSize;
};

class TImageProcessProperties : public TCustomProperties {
public:
    TImageProcessProperties();
    const common::TPropertyTable& Properties() const override;

    TImageRenameProperties& Rename() { return *FRename; }
    TImageNewFolderProperties& NewFolder() { return *FNewFolder; }
    TImageResizeProperties& Resize() { return *FResize; }
    const TImageRenameProperties& Rename() const { return *FRename; }
    const TImageNewFolderProperties& NewFolder() const { return *FNewFolder; }
    const TImageResizeProperties& Resize() const { return *FResize; }

    // Takes the example name, the original size and (from the Exif date) the new folder's name from
    // the run's first file. Reads the file's parameters only.
    void LoadParams(const QString& FileName);
    // With the new-folder section active, the destination is Value's sub-folder of that name.
    void SetDestination(const QString& Value) override;

private:
    std::unique_ptr<TImageRenameProperties> FRename;
    std::unique_ptr<TImageNewFolderProperties> FNewFolder;
    std::unique_ptr<TImageResizeProperties> FResize;
};

} // namespace app
