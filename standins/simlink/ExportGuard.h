#pragma once
// The last line of defence at the C exports of the stand-in libraries: an
// exception never leaves an exported function. The call returns its failure
// value instead and one line naming the library goes to the standard error.
//
//     extern "C" int32_t Lib_Call(int32_t a)
//     { return simlink::guardExport("Lib_Call", int32_t(0), [&] { return call(a); }); }
//
// or, for a function handed out by address (an ordinal table):
//
//     reinterpret_cast<void*>(&simlink::Guard<&call, int32_t(0)>::call)

#include <cstdio>
#include <exception>
#include <type_traits>

namespace simlink {

inline void reportEscaped(const char* where, const char* what) noexcept
{
    std::fprintf(stderr, "%s: call refused after an internal failure: %s\n", where ? where : "export",
                 what ? what : "unknown exception");
}

template <class R, class Body>
R guardExport(const char* where, R failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        reportEscaped(where, e.what());
    } catch (...) {
        reportEscaped(where, nullptr);
    }
    return failure;
}

template <class Body>
void guardExportVoid(const char* where, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        reportEscaped(where, e.what());
    } catch (...) {
        reportEscaped(where, nullptr);
    }
}

// Guard<Fn, Failure, OnFailure>::call has Fn's signature, calls Fn, and after
// an exception runs OnFailure (when given) and returns Failure.
template <auto Fn, auto Failure, void (*OnFailure)() = nullptr>
struct Guard;

template <class R, class... A, R (*Fn)(A...), auto Failure, void (*OnFailure)()>
struct Guard<Fn, Failure, OnFailure> {
    static R call(A... a) noexcept
    {
        try {
            return Fn(a...);
        } catch (const std::exception& e) {
            reportEscaped("stand-in export", e.what());
        } catch (...) {
            reportEscaped("stand-in export", nullptr);
        }
        if constexpr (OnFailure != nullptr)
            OnFailure();
        if constexpr (!std::is_void_v<R>)
            return R(Failure);
    }
};

} // namespace simlink
