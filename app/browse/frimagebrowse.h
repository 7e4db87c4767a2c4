#pragma once
// The browse page the program shows, registered as the layout "Browse": the page with the folder
// tree and image thumbnails.
#include "app/browse/frbrowse.h"

namespace app {

class TImageBrowseFrame : public TLayoutBrowseFrame {
public:
    explicit TImageBrowseFrame(QWidget* Owner = nullptr);

    // The status text under the list is not written in this build.
    void UpdateInfo() override {}

    // Registers the page under the layout name "Browse".
    static void Register();
};

} // namespace app
