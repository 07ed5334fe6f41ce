#pragma once
// Event wrapper: manual or automatic reset, waited on with a time-out.

#include <cstdint>

class COSEvent
{
public:
    static constexpr int32_t kSignalled = 0;   // Wait: the event was set
    static constexpr int32_t kTimedOut = 258;  // Wait: the time ran out

    COSEvent() = default;
    virtual ~COSEvent();
    COSEvent(const COSEvent&) = delete;
    COSEvent& operator=(const COSEvent&) = delete;

    // 0 on success, -1 on failure.
    virtual int32_t Create(bool manualReset, bool initialState);
    virtual int32_t Set();
    virtual int32_t Reset();
    // kSignalled, kTimedOut, or -1 at once when the event was not created.
    virtual int32_t Wait(uint32_t timeoutMs);
    virtual void Close();

    bool IsCreated() const { return m_created != 0; }

private:
    struct Impl;
    Impl* m_handle = nullptr;
    int32_t m_created = 0;
};
