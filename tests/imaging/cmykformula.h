#pragma once
// Switches the settings' UseCMYKProfile off for one scope, so that CMYK pixels convert by the plain
// formulas that a test states exactly; the built-in press profile gives other (non-invertible) values.
#include "imaging/container/iesettings.h"

class TCMYKFormulaScope {
public:
    TCMYKFormulaScope() : fSaved(imaging::GlobalSettingsInstance()->UseCMYKProfile) {
        imaging::GlobalSettingsInstance()->UseCMYKProfile = false;
    }
    ~TCMYKFormulaScope() { imaging::GlobalSettingsInstance()->UseCMYKProfile = fSaved; }
    TCMYKFormulaScope(const TCMYKFormulaScope&) = delete;
    TCMYKFormulaScope& operator=(const TCMYKFormulaScope&) = delete;

private:
    bool fSaved;
};
