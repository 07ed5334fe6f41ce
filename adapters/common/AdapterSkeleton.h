/*
 * Turns a C++ class derived from CAdapterBase into a plug-in with a flat C interface. A call
 * enters through a macro-made function, runs inside adapterguard::Call, fetches the object from
 * AdapterSingleton under its mutex and runs the virtual operation with that mutex released, so an
 * adapter has to protect its own state against parallel calls. The object is also created inside
 * the guard, so a throwing constructor ends in the failure value too. Ravn_UnInitSDK does not wait
 * for running calls; the host has to finish those first. The macros define ordinary functions, so
 * expand each one in a single source file per library.
 */
#pragma once
// The skeleton shared by every adapter plug-in:
//  - CAdapterBase: one virtual operation per export, each answering with the
//    export's failure value; an adapter's vendor part overrides what it serves;
//  - AdapterSingleton<T>: the one process-wide adapter object, created on the
//    first export call and deleted by Ravn_UnInitSDK;
//  - the export macros, one thin C function per export that fetches the object
//    and forwards its arguments, returning the result unchanged. No exception
//    leaves an export: one that escapes the adapter makes the call return the
//    export's failure value, with one line to the diagnostics.
//
// Build adapters with hidden visibility: only the exports leave the library, so
// two adapters loaded into one process never share a skeleton symbol.

#include <QtGlobal>

#include <exception>
#include <memory>
#include <mutex>

#include "adapters/common/AdapterInterface.h"

// The extern "C" part keeps the plain function name as the symbol, so an export cannot be
// overloaded, and a changed parameter list goes unnoticed when the symbol is looked up. The
// attribute overrides hidden visibility for this one function.
#define VANTOR_ADAPTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace adapterguard {

// Called from the catch handlers of Call and CallVoid. A null `what` stands for an exception that
// is not derived from std::exception and so has no text.
inline void Report(const char* exportName, const char* what) noexcept
{
    // qWarning can run a message handler installed by the program. An exception from there would
    // hit the noexcept boundary and end the process through std::terminate, so it is swallowed
    // here and only the diagnostic line is lost.
    try {
        // Both texts are passed as arguments and not as the format, so a percent sign in an
        // exception's message is printed as it stands.
        qWarning("%s: call refused after an internal failure: %s", exportName, what ? what : "unknown exception");
    } catch (...) {
    }
}

// Runs an export's body; an exception gives `failure` and one line.
template <class R, class Body>
R Call(const char* exportName, R failure, Body&& body) noexcept
{
    // R is deduced from `failure` alone, and the body's result is converted to it. That is why the
    // exports write int32_t(0) or int32_t(-1): the type of the failure value fixes the type of the
    // call. With `false` and a body that throws std::bad_alloc, the text of what() is logged and
    // the caller gets false.
    try {
        return body();
    } catch (const std::exception& e) {
        // The text of what() belongs to the exception object, which lives until this handler ends,
        // so it has to be reported here and not after the try block.
        Report(exportName, e.what());
    } catch (...) {
        Report(exportName, nullptr);
    }
    // Reached only through a handler, since the try block returns on success. The value can equal
    // a regular answer: false from Ravn_Logout means either that the adapter refused or that it
    // threw, and only the diagnostic line tells the two apart.
    return failure;
}

// The variant for an export without a result, used by Ravn_UnInitSDK. With no failure value to
// hand back, the diagnostic line is the only sign that the body threw.
template <class Body>
void CallVoid(const char* exportName, Body&& body) noexcept
{
    try {
        body();
    } catch (const std::exception& e) {
        Report(exportName, e.what());
    } catch (...) {
        Report(exportName, nullptr);
    }
}

// Runs one of an adapter's own operations; an exception gives `failure` and
// one debug line naming the adapter ("Kestrel: <what>").
template <class R, class Body>
R Operation(const char* adapter, R failure, Body&& body) noexcept
{
    // When this is used inside an adapter method, the exception stops here and the export's own
    // guard sees a normal return, so no qWarning line follows. For StartRealPlay this also means
    // that the export does not fill in the error code; the adapter has to write it before or after
    // the guarded part.
    try {
        return body();
    } catch (const std::exception& e) {
        qDebug("%s: %s", adapter, e.what());
    } catch (...) {
        qDebug("%s: unknown failure", adapter);
    }
    return failure;
}

} // namespace adapterguard

// No operation is pure virtual, so an adapter can leave out what its devices lack and still be
// created. The price is that a method whose parameters differ slightly from these hides the base
// version without replacing it, and the export keeps answering with the default. Mark each
// replacement `override` so that the compiler reports such a mismatch.
class CAdapterBase
{
public:
    // Allows deletion through a base pointer. AdapterSingleton deletes through T, which is the
    // class it created itself.
    virtual ~CAdapterBase() = default;

    // Stores the type even though it answers false. A replacement has to call this version or set
    // m_adapterType itself, otherwise AdapterType() stays 0.
    virtual bool InitSDK(int32_t adapterType) { m_adapterType = adapterType; return false; }
    // Releases the device library; the object is deleted right after.
    virtual void CleanUpSDK() {}
    // Because 0 is the failure answer, a replacement must not use 0 as a valid login handle. The
    // same holds for the other operations that start live view, talk, playback or a download.
    // QueryRecrodFile is the exception, where 0 means started.
    virtual int32_t LoginDevice(const char*, int32_t, const char*, const char*, DeviceInfoRecord*,
                                int32_t) { return 0; }
    virtual bool Logout(int32_t) { return false; }
    // Has two ways to report a failure, the result 0 and the code behind `error`. The export
    // writes that code itself only when the call throws, so a replacement that returns 0 normally
    // has to store its own code, which otherwise stays as the caller left it.
    virtual int32_t StartRealPlay(int32_t, int32_t, int32_t, int32_t, StreamDataCallback, void*,
                                  int32_t* error)
    {
        // The error pointer is optional, so a replacement needs the same null check before writing
        // through it.
        if (error)
            *error = LIVE_ERR_OPEN_CHANNEL;
        return 0;
    }
    virtual bool StopRealPlay(int32_t, int32_t, int32_t) { return false; }
    // The format and callback pointers come straight from the host, and the export does not check
    // them for null; a replacement has to do so before using them.
    virtual int32_t StartTalk(int32_t, const TalkAudioFormat*, TalkDataCallback, void*) { return 0; }
    virtual bool StopTalk(int32_t, int32_t) { return false; }
    virtual int32_t SendTalkData(int32_t, const char*, int32_t) { return 0; }
    // The untyped buffer has a layout and size that depend on the configuration code, as listed in
    // ConfigBlocks.h. The compiler cannot check either, so a replacement has to match the code to
    // the block before it writes. This operation is exported by VANTOR_ADAPTER_EXPORTS_CONFIG and
    // not by the common set, so replacing it alone does not make it reachable.
    virtual bool GetDevConfig(int32_t, int32_t, int32_t, int32_t, void*, int32_t, int32_t, bool)
    {
        return false;
    }
    // The block arrives through a non-const pointer, so the signature does not promise the caller
    // that its contents stay unchanged.
    virtual bool SetDevConfig(int32_t, int32_t, int32_t, void*, int32_t, bool) { return false; }
    virtual bool MakeKeyFrame(int32_t, int32_t, int32_t) { return false; }
    virtual bool SendPtzCtrl(int32_t, int32_t, int32_t, PtzParam*, void*, int32_t, uint8_t)
    {
        return false;
    }
    // 0 started, -1 busy or refused; the skeleton alone refuses.
    virtual int32_t QueryRecrodFile(const RecordQuery*, RecordSearchCallback, void*) { return -1; }
    // Takes a position callback and a stream callback, followed by one user pointer. The download
    // counterpart below takes a file path and only the position callback.
    virtual int32_t PlaybackByRecordFile(int32_t, int32_t, const RecordFileInfo*, PlayPosCallback,
                                         StreamDataCallback, void*) { return 0; }
    virtual int32_t DownLoadByRecordFile(int32_t, int32_t, const RecordFileInfo*, const char*,
                                         PlayPosCallback, void*) { return 0; }
    // Four adjacent int32_t arguments come first, so two swapped ones compile without a warning.
    // Keep the order equal to that in the export macro, which forwards them by position.
    virtual int32_t PlaybackByTime(int32_t, int32_t, int32_t, int32_t, PlayPosCallback,
                                   StreamDataCallback, void*, int32_t) { return 0; }
    virtual bool PlaybackControl(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual bool PausePlayback(int32_t, int32_t, int32_t, bool) { return false; }
    virtual bool StopPlayback(int32_t, int32_t, int32_t) { return false; }
    virtual bool StopDownLoad(int32_t, int32_t, int32_t) { return false; }
    virtual bool SeekPlayBack(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
    virtual bool SearchDevice(SearchResultRecord*, int32_t*, int32_t) { return false; }
    // The callback comes as void*, so a replacement has to cast it back to the exact function type
    // before calling it. A wrong type compiles and fails only when the callback runs.
    virtual int32_t SetMessageCallback(int32_t, void*, void*) { return 0; }
    virtual bool SynDeviceTime(int32_t) { return false; }
    // The untyped buffer comes with an int32_t argument after it, and the export checks neither; a
    // replacement has to validate both before it reads or writes.
    virtual bool IoControl(int32_t, int32_t, void*, int32_t) { return false; }
    // Exported with the upper-case prefix RAVN_, as are AudioEnableSend, DownLoadByTime and
    // SetConfigOverNet, while the others use Ravn_. Symbol names are case-sensitive, so making the
    // prefixes uniform would break a host that looks the functions up by name.
    virtual bool InitP2PServerAddress(const char*, int32_t, const char*, const char*, int32_t)
    {
        return false;
    }
    virtual bool AudioEnableSend(int32_t, bool) { return false; }
    // Has a macro of its own, so an adapter without download by time can omit the export
    // altogether. It then has no such symbol, which differs from having the symbol and answering
    // 0.
    virtual int32_t DownLoadByTime(int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                                   uint8_t, PlayPosCallback, void*, int32_t) { return 0; }
    // Shares its export macro with AudioEnableSend: an adapter that expands the macro for one of
    // them also exports the other, which answers with its default unless replaced.
    virtual int32_t SetConfigOverNet(int32_t, int32_t, VG_CONFIG_NET_COMMON*, int32_t, int32_t)
    {
        return 0;
    }

    // Gives 0 until InitSDK has stored a type. The value lives in the object, so it is lost with
    // Ravn_UnInitSDK, and the next object starts at 0 again.
    int32_t AdapterType() const { return m_adapterType; }

protected:
    // Not protected by a lock, so it has to be set during InitSDK, before other threads call
    // operations that read it.
    int32_t m_adapterType = 0;
};

// The process-wide adapter object of type T (a CAdapterBase).
template <class T>
class AdapterSingleton
{
public:
    static T* Instance()
    {
        // Covers the lookup and the creation, so two first calls at the same moment still build
        // one object. The constructor of T runs under this lock and therefore must not call an
        // export of the same adapter: std::mutex is not recursive.
        std::lock_guard<std::mutex> lock(Mutex());
        // A reference to the static pointer, so that the assignment below changes the shared
        // pointer and not a local copy.
        T*& p = Pointer();
        // If the constructor throws, the pointer stays null and the next export call tries again.
        if (!p)
            p = new T();
        // The raw pointer is used by the caller after the lock is gone. The singleton keeps the
        // ownership, so callers must neither delete it nor store it beyond Release().
        return p;
    }
    // Cleans the device library up, deletes the object and clears the pointer;
    // the next export call creates a new object.
    static void Release()
    {
        // The pointer is taken out under the lock and the clean-up runs afterwards without it.
        // Were the lock held during CleanUpSDK(), an export called from there, or from a thread it
        // waits for, would block on the same mutex.
        T* p = nullptr;
        {
            std::lock_guard<std::mutex> lock(Mutex());
            // Taking and clearing the pointer form one step under the lock, so of two simultaneous
            // releases only one gets the object and the other finds null. The object is thus
            // deleted once.
            p = Pointer();
            Pointer() = nullptr;
        }
        // Null when no export has created an object yet or when it was already released; the call
        // then does nothing, so repeated Ravn_UnInitSDK calls are allowed.
        if (p) {
            std::unique_ptr<T> owner(p);  // deleted even when the clean-up throws
            // An exception from here first deletes the object as `owner` unwinds and then reaches
            // CallVoid, which reports it. The shared pointer is already null by then, so the next
            // call starts with a new object either way.
            owner->CleanUpSDK();
        }
    }
    // Asks without creating an object, which Instance() would do. The answer is a snapshot:
    // another thread can create or release the object as soon as the lock is gone.
    static bool Exists()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Pointer() != nullptr;
    }

private:
    // A function-local static is set up on first use, and C++ makes that thread-safe, so exports
    // do not depend on the initialisation order of the library's global objects. Each T gets its
    // own mutex and pointer.
    static std::mutex& Mutex() { static std::mutex m; return m; }
    // Call this only with Mutex() held. The static is a raw pointer, so process exit does not
    // delete the adapter; without Release(), neither CleanUpSDK() nor the destructor runs.
    static T*& Pointer() { static T* p = nullptr; return p; }
};

// Exports 1-9 and 12-26: every adapter has them.
#define VANTOR_ADAPTER_EXPORTS_COMMON(T)                                                         \
    VANTOR_ADAPTER_EXPORT bool Ravn_InitSDK(int32_t type)                                        \
    { return adapterguard::Call("Ravn_InitSDK", false,                                           \
          [&] { return AdapterSingleton<T>::Instance()->InitSDK(type); }); }                     \
    VANTOR_ADAPTER_EXPORT void Ravn_UnInitSDK()                                                  \
    { adapterguard::CallVoid("Ravn_UnInitSDK", [] { AdapterSingleton<T>::Release(); }); }        \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_LoginDevice(const char* a, int32_t p, const char* u,      \
                                                   const char* w, DeviceInfoRecord* i, int32_t m) \
    { return adapterguard::Call("Ravn_LoginDevice", int32_t(0),                                  \
          [&] { return AdapterSingleton<T>::Instance()->LoginDevice(a, p, u, w, i, m); }); }     \
    VANTOR_ADAPTER_EXPORT bool Ravn_Logout(int32_t l)                                            \
    { return adapterguard::Call("Ravn_Logout", false,                                            \
          [&] { return AdapterSingleton<T>::Instance()->Logout(l); }); }                         \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_StartRealPlay(int32_t l, int32_t c, int32_t s, int32_t x, \
                                                     StreamDataCallback cb, void* u, int32_t* e) \
    { bool failed = true;  /* the error is written only when the call itself fails */        \
      const int32_t r = adapterguard::Call("Ravn_StartRealPlay", int32_t(0), [&] {               \
          const int32_t v = AdapterSingleton<T>::Instance()->StartRealPlay(l, c, s, x, cb, u, e); \
          failed = false;                                                                         \
          return v; });                                                                           \
      if (failed && e) *e = LIVE_ERR_OPEN_CHANNEL;                                                \
      return r; }                                                                                 \
    VANTOR_ADAPTER_EXPORT bool Ravn_StopRealPlay(int32_t h, int32_t a, int32_t b)                \
    { return adapterguard::Call("Ravn_StopRealPlay", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->StopRealPlay(h, a, b); }); }             \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_StartTalk(int32_t l, const TalkAudioFormat* f,            \
                                                 TalkDataCallback cb, void* u)                   \
    { return adapterguard::Call("Ravn_StartTalk", int32_t(0),                                    \
          [&] { return AdapterSingleton<T>::Instance()->StartTalk(l, f, cb, u); }); }            \
    VANTOR_ADAPTER_EXPORT bool Ravn_StopTalk(int32_t h, int32_t a)                               \
    { return adapterguard::Call("Ravn_StopTalk", false,                                          \
          [&] { return AdapterSingleton<T>::Instance()->StopTalk(h, a); }); }                    \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_SendTalkData(int32_t h, const char* d, int32_t n)         \
    { return adapterguard::Call("Ravn_SendTalkData", int32_t(0),                                 \
          [&] { return AdapterSingleton<T>::Instance()->SendTalkData(h, d, n); }); }             \
    VANTOR_ADAPTER_EXPORT bool Ravn_MakeKeyFrame(int32_t l, int32_t c, int32_t s)                \
    { return adapterguard::Call("Ravn_MakeKeyFrame", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->MakeKeyFrame(l, c, s); }); }             \
    VANTOR_ADAPTER_EXPORT bool Ravn_SendPtzCtrl(int32_t l, int32_t c, int32_t cmd, PtzParam* p,  \
                                                void* x, int32_t r, uint8_t f)                   \
    { return adapterguard::Call("Ravn_SendPtzCtrl", false,                                       \
          [&] { return AdapterSingleton<T>::Instance()->SendPtzCtrl(l, c, cmd, p, x, r, f); }); } \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_QueryRecrodFile(const RecordQuery* q,                     \
                                                       RecordSearchCallback cb, void* u)         \
    { return adapterguard::Call("Ravn_QueryRecrodFile", int32_t(-1),                             \
          [&] { return AdapterSingleton<T>::Instance()->QueryRecrodFile(q, cb, u); }); }         \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_PlaybackByRecordFile(int32_t l, int32_t c,                \
        const RecordFileInfo* f, PlayPosCallback pos, StreamDataCallback data, void* u)          \
    { return adapterguard::Call("Ravn_PlaybackByRecordFile", int32_t(0),                         \
          [&] { return AdapterSingleton<T>::Instance()->PlaybackByRecordFile(l, c, f, pos, data, u); }); } \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_DownLoadByRecordFile(int32_t l, int32_t c,                \
        const RecordFileInfo* f, const char* path, PlayPosCallback pos, void* u)                 \
    { return adapterguard::Call("Ravn_DownLoadByRecordFile", int32_t(0),                         \
          [&] { return AdapterSingleton<T>::Instance()->DownLoadByRecordFile(l, c, f, path, pos, u); }); } \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_PlaybackByTime(int32_t l, int32_t c, int32_t s,           \
        int32_t e, PlayPosCallback pos, StreamDataCallback data, void* u, int32_t x)             \
    { return adapterguard::Call("Ravn_PlaybackByTime", int32_t(0),                               \
          [&] { return AdapterSingleton<T>::Instance()->PlaybackByTime(l, c, s, e, pos, data, u, x); }); } \
    VANTOR_ADAPTER_EXPORT bool Ravn_PlaybackControl(int32_t h, int32_t k, int32_t v, int32_t a,  \
                                                    int32_t b)                                   \
    { return adapterguard::Call("Ravn_PlaybackControl", false,                                   \
          [&] { return AdapterSingleton<T>::Instance()->PlaybackControl(h, k, v, a, b); }); }    \
    VANTOR_ADAPTER_EXPORT bool Ravn_PausePlayback(int32_t h, int32_t a, int32_t b, bool p)       \
    { return adapterguard::Call("Ravn_PausePlayback", false,                                     \
          [&] { return AdapterSingleton<T>::Instance()->PausePlayback(h, a, b, p); }); }         \
    VANTOR_ADAPTER_EXPORT bool Ravn_StopPlayback(int32_t h, int32_t a, int32_t b)                \
    { return adapterguard::Call("Ravn_StopPlayback", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->StopPlayback(h, a, b); }); }             \
    VANTOR_ADAPTER_EXPORT bool Ravn_StopDownLoad(int32_t h, int32_t a, int32_t b)                \
    { return adapterguard::Call("Ravn_StopDownLoad", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->StopDownLoad(h, a, b); }); }             \
    VANTOR_ADAPTER_EXPORT bool Ravn_SeekPlayBack(int32_t h, int32_t t, int32_t f, int32_t a,     \
                                                 int32_t b)                                      \
    { return adapterguard::Call("Ravn_SeekPlayBack", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->SeekPlayBack(h, t, f, a, b); }); }       \
    VANTOR_ADAPTER_EXPORT bool Ravn_SearchDevice(SearchResultRecord* o, int32_t* n, int32_t ms)  \
    { return adapterguard::Call("Ravn_SearchDevice", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->SearchDevice(o, n, ms); }); }            \
    VANTOR_ADAPTER_EXPORT int32_t Ravn_SetMessageCallback(int32_t k, void* cb, void* u)          \
    { return adapterguard::Call("Ravn_SetMessageCallback", int32_t(-1),                          \
          [&] { return AdapterSingleton<T>::Instance()->SetMessageCallback(k, cb, u); }); }      \
    VANTOR_ADAPTER_EXPORT bool Ravn_SynDeviceTime(int32_t l)                                     \
    { return adapterguard::Call("Ravn_SynDeviceTime", false,                                     \
          [&] { return AdapterSingleton<T>::Instance()->SynDeviceTime(l); }); }                  \
    VANTOR_ADAPTER_EXPORT bool Ravn_IoControl(int32_t l, int32_t t, void* s, int32_t n)          \
    { return adapterguard::Call("Ravn_IoControl", false,                                         \
          [&] { return AdapterSingleton<T>::Instance()->IoControl(l, t, s, n); }); }

// Exports 10, 11 and 27.
#define VANTOR_ADAPTER_EXPORTS_CONFIG(T)                                                         \
    VANTOR_ADAPTER_EXPORT bool Ravn_GetDevConfig(int32_t l, int32_t c, int32_t ch, int32_t x,    \
                                                 void* b, int32_t t, int32_t x2, bool raw)       \
    { return adapterguard::Call("Ravn_GetDevConfig", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->GetDevConfig(l, c, ch, x, b, t, x2, raw); }); } \
    VANTOR_ADAPTER_EXPORT bool Ravn_SetDevConfig(int32_t l, int32_t c, int32_t ch, void* b,      \
                                                 int32_t m, bool raw)                            \
    { return adapterguard::Call("Ravn_SetDevConfig", false,                                      \
          [&] { return AdapterSingleton<T>::Instance()->SetDevConfig(l, c, ch, b, m, raw); }); } \
    VANTOR_ADAPTER_EXPORT bool RAVN_InitP2PServerAddress(const char* a, int32_t p,               \
                                                         const char* u, const char* w, int32_t t) \
    { return adapterguard::Call("RAVN_InitP2PServerAddress", false,                              \
          [&] { return AdapterSingleton<T>::Instance()->InitP2PServerAddress(a, p, u, w, t); }); }

// Exports 28 and 30.
#define VANTOR_ADAPTER_EXPORTS_AUDIO_NETCFG(T)                                                   \
    VANTOR_ADAPTER_EXPORT bool RAVN_AudioEnableSend(int32_t h, bool e)                           \
    { return adapterguard::Call("RAVN_AudioEnableSend", false,                                   \
          [&] { return AdapterSingleton<T>::Instance()->AudioEnableSend(h, e); }); }             \
    VANTOR_ADAPTER_EXPORT int32_t RAVN_SetConfigOverNet(int32_t k, int32_t c,                    \
        VG_CONFIG_NET_COMMON* b, int32_t n, int32_t t)                                           \
    { return adapterguard::Call("RAVN_SetConfigOverNet", int32_t(0),                             \
          [&] { return AdapterSingleton<T>::Instance()->SetConfigOverNet(k, c, b, n, t); }); }

// Export 29.
#define VANTOR_ADAPTER_EXPORTS_DOWNLOAD_BY_TIME(T)                                               \
    VANTOR_ADAPTER_EXPORT int32_t RAVN_DownLoadByTime(int32_t l, int32_t c, int32_t s,           \
        int32_t e, int32_t x, const char* path, uint8_t f, PlayPosCallback pos, void* u,         \
        int32_t x2)                                                                              \
    { return adapterguard::Call("RAVN_DownLoadByTime", int32_t(0),                               \
          [&] { return AdapterSingleton<T>::Instance()->DownLoadByTime(l, c, s, e, x, path, f, pos, u, x2); }); }

// All 30 exports.
#define VANTOR_ADAPTER_EXPORTS_ALL(T)                                                            \
    VANTOR_ADAPTER_EXPORTS_COMMON(T)                                                             \
    VANTOR_ADAPTER_EXPORTS_CONFIG(T)                                                             \
    VANTOR_ADAPTER_EXPORTS_AUDIO_NETCFG(T)                                                       \
    VANTOR_ADAPTER_EXPORTS_DOWNLOAD_BY_TIME(T)
