/*
 * Checks that StrToInt throws EConvertError with the offending text quoted in its message, and
 * that the runtime's exception classes keep their wording and error code.
 */
#include "platform/rtl/rtlerrors.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(RtlErrors, StrToIntRaisesWithTheRuntimeWording) {
    EXPECT_EQ(StrToInt(" -12"), -12);
    EXPECT_EQ(StrToInt("$10"), 16);
    try {
        StrToInt("12x");
        FAIL() << "no error for a malformed number";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
    EXPECT_THROW(StrToInt(""), EConvertError);
    EXPECT_STREQ(EInvalidCast().what(), "Invalid class typecast");
    const EInOutError io("Unable to create /x", 13);
    EXPECT_EQ(io.ErrorCode, 13);
    // A handler for the common base class must also catch I/O errors.
    EXPECT_TRUE(dynamic_cast<const Exception*>(&io) != nullptr);
}
