#pragma once
// The "Post to Twitter" dialog: a 128-pixel preview of the photo and the message, with a counter
// of the characters left (140 at most, a line break counting two).
#include "app/framework/cmforms.h"

#include <functional>

class QLabel;
class QPlainTextEdit;

namespace sharing {

class TTwitterDialog : public app::TCommonDialog {
public:
    TTwitterDialog();

    // Shows the photo's preview and runs modally; true with Msg the memo's text when closed with
    // OK.
    bool Open(const QString& FileName, QString& Msg);
    // When set, OK posts the message through it and the dialog closes only when that succeeded:
    // after a failure the user's text is still there to try again.
    std::function<bool(const QString& Msg)> OnSend;
    // The preview of the photo, no side above 128 pixels; an empty picture when it does not decode.
    void ShowPreview(const QString& FileName);

    QLabel* img1 = nullptr;
    QLabel* lblCaption = nullptr;
    QPlainTextEdit* mmoMsg = nullptr;
    QLabel* lblCount = nullptr;

private:
    void mmoMsgChange();
};

} // namespace sharing
