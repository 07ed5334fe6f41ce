/*
 * Builds byte buffers and counts the references holders take on them. A buffer leaves Create with
 * no reference; wrapping it in a holder takes the first, and each holder gives its own back on
 * reassignment or destruction.
 */
#include "AutoBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

CAutoBuffer* CAutoBuffer::Create(int32_t size, void* data, bool copy)
{
    if (size <= 0)
        return nullptr;
    CAutoBuffer* buffer = new (std::nothrow) CAutoBuffer;
    if (!buffer)
        return nullptr;
    buffer->m_size = size;
    if (copy) {
        if (data) {
            buffer->m_data = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
            if (!buffer->m_data) {
                delete buffer;
                return nullptr;
            }
            std::memcpy(buffer->m_data, data, static_cast<size_t>(size));
            // The extra byte lets Data() be read as a C string, while Size() still reports the
            // length without the NUL.
            buffer->m_data[size] = '\0';
        }
    } else if (data) {
        buffer->m_data = static_cast<char*>(data);
    } else {
        buffer->m_data = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
        if (!buffer->m_data) {
            delete buffer;
            return nullptr;
        }
    }
    return buffer;
}

CAutoBuffer::~CAutoBuffer()
{
    std::free(m_data);
}

CAutoBufferPtr::CAutoBufferPtr(CAutoBuffer* buffer)
    : m_buffer(buffer)
{
    if (m_buffer)
        m_buffer->AddRef();
}

CAutoBufferPtr::CAutoBufferPtr(const CAutoBufferPtr& other)
    : CAutoBufferPtr(other.m_buffer)
{
}

CAutoBufferPtr& CAutoBufferPtr::operator=(const CAutoBufferPtr& other)
{
    // Goes through the pointer overload, whose equality test also covers self-assignment.
    return *this = other.m_buffer;
}

CAutoBufferPtr& CAutoBufferPtr::operator=(CAutoBuffer* buffer)
{
    if (buffer == m_buffer)
        return *this;
    if (buffer)
        buffer->AddRef();
    CAutoBuffer* old = m_buffer;
    m_buffer = buffer;
    // By now m_buffer names the new buffer, so the holder never points at one it has no reference
    // to.
    if (old)
        old->Release();
    return *this;
}

CAutoBufferPtr::~CAutoBufferPtr()
{
    if (m_buffer)
        m_buffer->Release();
}
