#pragma once
// Option objects that save and load their properties through the settings store without code per
// property. A class derives from TCustomProperties and lists its properties in its static table
// (Common/properties.h); SaveToIni writes each one as a value of the key the caller has opened,
// LoadFromIni reads them back. Object properties go to a sub-key named after the property: an
// option object through its own SaveToIni/LoadFromIni (so a derived class may add steps there), any
// other published object with its own table's properties. Only what the table lists takes part.
//
// Texts in the store: strings as they are, an empty one as "<#0>"; sets as their element names
// separated by commas, an empty one as "<empty>"; enumerations and Booleans by name; numbers in
// decimal with "." as separator. Reading, "<#0>" and "<empty>" match in any letter case, an empty
// or missing value leaves the property as it is, and a value that does not convert is skipped.
#include "Common/properties.h"

#include <QString>

namespace common {
class IXMLIni;
}

namespace app {

class TCustomProperties : public common::TPublished {
public:
    // The caller opens the destination key first; both leave that key current when they return.
    virtual void SaveToIni(common::IXMLIni& Ini);
    virtual void LoadFromIni(common::IXMLIni& Ini);

    const QString& Destination() const { return FDestination; }
    // Stores the path with a trailing delimiter.
    virtual void SetDestination(const QString& Value);

protected:
    QString FDestination;
};

// The same for any published object: its table's properties as values of the current key.
void SavePublished(common::TPublished& Object, common::IXMLIni& Ini);
void LoadPublished(common::TPublished& Object, common::IXMLIni& Ini);

} // namespace app
