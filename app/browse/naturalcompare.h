#pragma once
// The order in which people expect names: runs of digits compare by their value ("img 3" before
// "img 20"), everything else by letter ignoring case. Names equal in that sense are ordered
// exactly, so the order is total.
#include <QStringView>

namespace app {

// Negative, zero or positive as A sorts before, the same as, or after B.
int NaturalCompare(QStringView a, QStringView b);

} // namespace app
