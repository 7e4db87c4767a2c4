#pragma once
// The browse page of the main window, registered as the layout "Browse": the folder tree on the
// left, beside a splitter, and the area of the thumbnail list on the right.
#include "app/framework/cmframes.h"

class QFrame;
class QSplitter;

namespace app {

class TShellTreeFrame;

class TImageBrowseFrame : public TCommonLayoutFrame {
public:
    explicit TImageBrowseFrame(QWidget* Owner = nullptr);

    // The page's settings are its tree's.
    void Save(common::IXMLIni& Ini) override;
    void Load(common::IXMLIni& Ini) override;

    // Registers the page under the layout name "Browse".
    static void Register();

    TShellTreeFrame* ShellTreeFrame = nullptr;
    QSplitter* sp1 = nullptr;
    QFrame* pnBrowse = nullptr;
};

} // namespace app
