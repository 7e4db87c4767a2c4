/*
 * Running totals that only grow, so one budget object counts for one copy; the first charge past a
 * bound throws and ends that copy.
 */
#include "app/copyresize/carriedbudget.h"

#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

namespace app {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

} // namespace

void TCarriedBudget::Charge(int64_t Bytes) {
    ++fBlocks;
    fBytes += Bytes;
    // A total equal to its bound still passes: block 8192 is accepted, block 8193 throws.
    if (fBlocks > kMaxCarriedBlocks || fBytes > kMaxCarriedBytes)
        throw platform::Exception(Tr("the photo holds more than %1 metadata blocks or %2 MiB of them, more than a copy carries")
                                      .arg(kMaxCarriedBlocks)
                                      .arg(kMaxCarriedBytes >> 20)
                                      .toStdString());
}

void TCarriedBudget::ChargeInner() {
    // The DICOM walk calls this before converting each item or nested element, so a flood stops
    // before its output is built.
    if (++fInner > kMaxCarriedInnerBlocks)
        throw platform::Exception(Tr("the photo holds more than %1 metadata elements within its blocks, more than a copy carries")
                                      .arg(kMaxCarriedInnerBlocks)
                                      .toStdString());
}

} // namespace app
