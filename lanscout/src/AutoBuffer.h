#pragma once
// Reference-counted byte buffer and its holder.

#include "RavnTools.h"

#include <cstdint>

class CAutoBuffer : public RavnTools::IReferable
{
public:
    // A new buffer with no reference taken yet (wrap it in a CAutoBufferPtr),
    // or null. size <= 0 gives null.
    //  copy, data given:   size + 1 bytes, the data and a NUL after them.
    //  copy, no data:      records the size, holds no bytes.
    //  no copy, data given: takes ownership of the block (it must come from malloc).
    //  no copy, no data:   size zeroed bytes.
    static CAutoBuffer* Create(int32_t size, void* data, bool copy);

    ~CAutoBuffer() override;

    char* Data() const { return m_data; }
    int32_t Size() const { return m_size; }

private:
    CAutoBuffer() = default;

    char* m_data = nullptr;
    int32_t m_size = 0;
};

class CAutoBufferPtr
{
public:
    CAutoBufferPtr() = default;
    explicit CAutoBufferPtr(CAutoBuffer* buffer);
    CAutoBufferPtr(const CAutoBufferPtr& other);
    CAutoBufferPtr& operator=(const CAutoBufferPtr& other);
    CAutoBufferPtr& operator=(CAutoBuffer* buffer);
    ~CAutoBufferPtr();

    CAutoBuffer* Get() const { return m_buffer; }
    CAutoBuffer* operator->() const { return m_buffer; }
    explicit operator bool() const { return m_buffer != nullptr; }
    void Reset() { *this = static_cast<CAutoBuffer*>(nullptr); }

private:
    CAutoBuffer* m_buffer = nullptr;
};
