/*
 * Publishes the two viewer paths by name through a property table.
 */
#include "app/project/viewercommandkeys.h"

namespace app {

// TPublished comes first among the bases, so it is already built here.
TViewerCommandKeys::TViewerCommandKeys() : common::TCommandKeys(this) {}

const common::TPropertyTable& TViewerCommandKeys::Properties() const {
    // Holds member pointers, not addresses, so one table serves every instance.
    static const common::TPropertyTable table = common::TPropertyTable::Of<TViewerCommandKeys>()
                                                    .Add("ViewFile", &TViewerCommandKeys::ViewFile)
                                                    .Add("ViewFolder", &TViewerCommandKeys::ViewFolder);
    return table;
}

} // namespace app
