#pragma once
// The Windows host method call inside a structured-exception frame of the
// plug-in's own (host_program_register.cpp for the 32-bit host's register
// convention, host_program_win64.cpp for x86-64).

#include <cstdint>

extern "C" {

// Calls `code` as a method of `object` with `record`. Answers 0 or 1 (the
// method's Boolean), or -1 when a structured exception left the method; its
// code is then in *exceptionCode.
int32_t ormisto_guarded_register_call(void* code, void* object, void* record,
                                      uint32_t* exceptionCode);
int32_t ormisto_guarded_method_call(void* code, void* object, void* record,
                                    uint32_t* exceptionCode);
}
