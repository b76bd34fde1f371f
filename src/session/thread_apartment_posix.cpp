/*
 * Does nothing on entry or exit, so `entered_` stays false.
 */
#include "session/thread_apartment.h"

namespace ormisto {

ThreadApartment::ThreadApartment() = default;
ThreadApartment::~ThreadApartment() = default;

}  // namespace ormisto
