/*
 * Runs two set-up steps in a fixed order and, at shut-down, releases the filter presets.
 */
#include "imaging/processing/procinit.h"

#include "imaging/processing/iecolordepth.h"
#include "imaging/processing/iefilterpresets.h"

namespace imaging {

void IEProcInitialize() {
    IEBuild1To24Table();
    IECreateFilterPresets();
}

void IEProcFinalize() { IEFreeFilterPresets(); }

} // namespace imaging
