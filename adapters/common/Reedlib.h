#pragma once
// CReedlib: the stream-parser library Reedlib loaded at run time, with its
// seven functions looked up by name.
//
// Process(): the one instance of the process. It loads the library from the
// folder "RavnSDK" beside the folder of the adapter that carries this code
// (bin/SDK/<adapter>/ -> bin/SDK/RavnSDK/libReedlib.so), found from the
// adapter's own file, never from the current folder, which it never changes.
// Loading happens once under a lock; while it has not succeeded, the next
// Load() tries again and writes the error to the standard output.
//
// Thread rules: Load and the accessors may be called from any thread; the
// function pointers never change once loaded.

#include <atomic>
#include <mutex>
#include <string>

#include "standins/Reedlib/ReedlibApi.h"

class CReedlib
{
public:
    // An instance that loads from folder (the process one uses DefaultFolder()).
    explicit CReedlib(std::string folder);
    ~CReedlib();
    CReedlib(const CReedlib&) = delete;
    CReedlib& operator=(const CReedlib&) = delete;

    static CReedlib& Process();
    // The folder the process instance loads from.
    static std::string DefaultFolder();
    static const char* FileName() { return "libReedlib.so"; }

    // Loads the library when not loaded yet; true when it is loaded.
    bool Load();
    bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    const std::string& Folder() const { return m_folder; }
    // The error of the last failed load ("" when none).
    std::string LastError() const;

    PFN_STREAM_PARSER_Create Create = nullptr;
    PFN_STREAM_PARSER_Destroy Destroy = nullptr;
    PFN_STREAM_PARSER_InputData InputData = nullptr;
    PFN_STREAM_PARSER_Reset Reset = nullptr;
    PFN_STREAM_PARSER_GetNextFrame GetNextFrame = nullptr;
    PFN_STREAM_PARSER_GetNextKeyFrame GetNextKeyFrame = nullptr;
    PFN_STREAM_PARSER_GetStreamType GetStreamType = nullptr;

private:
    std::string m_folder;
    mutable std::mutex m_mutex;
    void* m_handle = nullptr;
    std::atomic<bool> m_loaded{false};
    std::string m_error;
};
