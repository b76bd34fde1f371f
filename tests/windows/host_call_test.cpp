// The call into the host's callback on 64-bit Windows, with the host's failure
// as a Delphi host reports it: a structured exception.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "base/text.h"
#include "station/host_program.h"

namespace ormisto {
namespace {

using namespace text_literals;

struct Callback {
    DWORD raise = 0;  // the exception code to raise; 0 answers
    bool answer = true;
};

// A host method: the object first, the record second. (Its frames are GCC's,
// whose cleanups do not run for a structured exception; a Delphi host's
// "finally" blocks are the system unwind's own business, run in the emulated
// 32-bit test.)
bool HostMethodCode(void* object, void* record) {
    const auto& callback = *static_cast<Callback*>(object);
    if (callback.raise != 0) RaiseException(callback.raise, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    return callback.answer && record != nullptr;
}

HostMethod MethodOf(Callback& callback) {
    return HostMethod{reinterpret_cast<void*>(&HostMethodCode), &callback};
}

TEST(HostMethodCall, AnswersPassThrough) {
    unsigned char record[64] = {};
    for (const bool answer : {true, false}) {
        Callback callback{0, answer};
        EXPECT_EQ(MethodOf(callback).Call(record), answer);
    }
}

TEST(HostMethodCall, AStructuredExceptionBecomesTheCallsErrorWithItsCode) {
    for (const DWORD code : {DWORD{0x0EEDFADE}, DWORD{EXCEPTION_ACCESS_VIOLATION}}) {
        Callback callback{code};
        unsigned char record[64] = {};
        try {
            MethodOf(callback).Call(record);
            ADD_FAILURE() << "no error for exception " << code;
        } catch (const Exception& e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
            EXPECT_EQ(e.what(), std::string("ошибка вызова программы АЗС: исключение "_cp) + hex);
        }
    }
    // The call is whole afterwards: the next one answers.
    Callback fine;
    unsigned char record[64] = {};
    EXPECT_TRUE(MethodOf(fine).Call(record));
}

}  // namespace
}  // namespace ormisto
