#pragma once
// The program's command keys: the foundation's key holder with the file and the folder the viewer
// was started on. The project data module makes the one instance and frees it.
#include "Common/cmdkeys.h"
#include "Common/properties.h"

#include <QString>

namespace app {

class TViewerCommandKeys : public common::TPublished, public common::TCommandKeys {
public:
    TViewerCommandKeys();

    const common::TPropertyTable& Properties() const override;

    QString ViewFile;
    QString ViewFolder;
};

} // namespace app
