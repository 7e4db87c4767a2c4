#pragma once
// Bus messages of the viewer's side panels.

namespace app {

// Show (true) or hide the viewer's bookmark panel.
struct TShowImageBookmarks {
    bool Value = false;
};

enum class TImageOperation { tioEnhance, tioEffects, tioResize };

struct TImageEffectNotify {
    TImageOperation Value = TImageOperation::tioEnhance;
};

} // namespace app
