#pragma once
// The groups of the thumbnail list: one per rating or one per day, each with a 64-pixel band.
#include "app/listview/easyitems.h"
#include "platform/rtl/datetime.h"

namespace app {

class TxViewRatingGroup : public TEasyGroupStored {
public:
    TxViewRatingGroup();
    int Rating() const { return static_cast<int>(Key()); }
};

// Captioned "Folders" (key 0), "Loading..." (key 1) or the day in the user's short date format.
class TxViewDateGroup : public TEasyGroupStored {
public:
    TxViewDateGroup();
    platform::TDateTime Date() const { return static_cast<platform::TDateTime>(Key()); }
    QString Caption() const override;
};

} // namespace app
