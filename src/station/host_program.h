#pragma once
// What the plug-in calls back in the host program. The host hands over its
// callbacks as method references: the address of the code, then the address
// of the object the code is a method of.

namespace ormisto {

struct HostMethod {
    void* code = nullptr;
    void* object = nullptr;

    // Calls the method with the address of a host record and returns its
    // answer; a reference without code answers false. On x86-64 the code is
    // called as bool code(void* object, void* record).
    bool Call(void* record) const;
};

// A method reference to a callable of the caller's (kept alive by the caller
// for as long as the reference is used), answering f(record). For hosts
// written in this language and for tests.
template <class F>
HostMethod BindHostMethod(F& f) {
    using Code = bool (*)(void*, void*);
    const Code code = [](void* object, void* record) -> bool {
        return (*static_cast<F*>(object))(record);
    };
    return HostMethod{reinterpret_cast<void*>(code), &f};
}

}  // namespace ormisto
