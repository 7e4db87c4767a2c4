#include "platform/ui/folderchooser.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

namespace platform {

namespace {

// Icons and types by kind and extension, never by content (the base class asks the desktop or the
// MIME database, which reads files whose name does not tell).
class TNameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& Info) const override {
        if (Info.isRoot()) return icon(Drive);
        return icon(Info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& Info) const override {
        if (!Info.isFile()) return QFileIconProvider::type(Info);  // drive, folder, link: nothing read
        const QMimeType mime = fMimeTypes.mimeTypeForFile(Info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeDatabase fMimeTypes;
};

// Shared by every chooser, and never freed: a dialog's model may ask it until the dialog is gone.
TNameOnlyIconProvider& IconProvider() {
    static auto* provider = new TNameOnlyIconProvider;
    return *provider;
}

} // namespace

QFileDialog* NewFolderChooser(QWidget* Parent, const QString& Caption, const QString& StartFolder) {
    auto* dialog = new QFileDialog(Parent, Caption, StartFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(&IconProvider());
    return dialog;
}

QString ChooseFolder(QWidget* Parent, const QString& Caption, const QString& StartFolder) {
    // The parent may go while the dialog runs (the program asked to end closes every window).
    QPointer<QFileDialog> dialog = NewFolderChooser(Parent, Caption, StartFolder);
    const bool chosen = dialog->exec() == QDialog::Accepted && dialog;
    const QString folder = chosen ? dialog->selectedFiles().value(0) : QString();
    delete dialog;
    return folder;
}

} // namespace platform
