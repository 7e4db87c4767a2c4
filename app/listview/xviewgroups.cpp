/*
 * Gives both kinds of group the same 64-pixel top margin and captions date groups from their key.
 */
#include "app/listview/xviewgroups.h"

#include "app/listview/xviewinfo.h"
#include "app/listview/xviewpaint.h"

namespace app {

TxViewRatingGroup::TxViewRatingGroup() { MarginTop().Size = GroupTopMargin; }

TxViewDateGroup::TxViewDateGroup() { MarginTop().Size = GroupTopMargin; }

QString TxViewDateGroup::Caption() const { return DateGroupCaption(Key()); }

} // namespace app
