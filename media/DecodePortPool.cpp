/*
 * Owns the decode channels and the free flags of the live ports, and passes talk, capture and mute
 * calls on to the player libraries. Create fills the port array and registers
 * DecodePasswordCallback with the pool as user pointer; a player's request comes back through it
 * to OnDecodePasswordNeeded, which throttles it and posts a message. The talk and capture calls
 * touch no port object: they look up a player by factory in the catalogue. Free flags and password
 * records have separate mutexes.
 */
#include "media/DecodePortPool.h"

#include <QFile>

#include <cstring>

#include "core/AppContext.h"
#include "core/LogicMsg.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "platform/DebugOutput.h"

namespace {
std::mutex g_instanceMutex;
CDecodePortPool* g_instance = nullptr;
} // namespace

CDecodePortPool* CDecodePortPool::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance)
        g_instance = new CDecodePortPool;
    return g_instance;
}

void CDecodePortPool::Destroy()
{
    // The pointer is cleared under the lock but the pool is deleted after it, so port teardown
    // does not run with g_instanceMutex held. An Instance call from then on makes a new pool.
    CDecodePortPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        pool = g_instance;
        g_instance = nullptr;
    }
    delete pool;
}

CDecodePortPool::CDecodePortPool(const MediaEnvironment& env)
    : m_env(MediaEnvironment::Complete(env))
{
    std::memset(m_free, 1, sizeof(m_free));
}

CDecodePortPool::~CDecodePortPool()
{
    // Members are destroyed in reverse order of declaration, so without this loop m_password and
    // its mutex would be gone while a port being deleted could still call back into the pool.
    for (auto& port : m_ports)
        port.reset();
}

bool CDecodePortPool::Create(int n)
{
    if (n > MAX_PORTS || n < 0)
        return false;
    m_count = n;
    for (int i = 0; i < n; ++i) {
        // Existing ports are kept, so a repeated call only adds what is missing. After Create(80),
        // Create(10) deletes nothing but lowers m_count, and GetPort(10) then returns null.
        if (m_ports[i])
            continue;
        m_ports[i].reset(new CDecodeSoftChannel(i, m_env.catalogue));
        m_ports[i]->SetNeedDecodePasswordCallbackFun(0, &DecodePasswordCallback, this);
    }
    return true;
}

CDecodeSoftChannel* CDecodePortPool::GetPort(int index) const
{
    if (index < 0 || index >= m_count)
        return nullptr;
    return m_ports[index].get();
}

int CDecodePortPool::AllocPort(int* index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < LIVE_PORTS; ++i) {
        if (m_free[i] == 1) {
            if (index)
                *index = i;
            return 0;
        }
    }
    return -1;
}

int CDecodePortPool::SetPortFree(int index, int flag)
{
    if (index < 0 || index >= LIVE_PORTS)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free[index] = flag ? 1 : 0;
    return 0;
}

bool CDecodePortPool::IsPortFree(int index) const
{
    if (index < 0 || index >= LIVE_PORTS)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free[index] == 1;
}

CPlaySdkInterface* CDecodePortPool::TalkPlayer(int factory) const
{
    const int key = m_env.catalogue->DecoderOf(factory);
    if (key == -1)
        return nullptr;
    return m_env.catalogue->GetPlaySdk(key);
}

bool CDecodePortPool::OpenTalkPort(int port, int factory)
{
    if (!ValidPlayerPort(port))
        return false;
    CPlaySdkInterface* player = TalkPlayer(factory);
    if (!player)
        return false;
    if (!player->OpenStream(port, nullptr, 0, 1024000))
        return false;
    // The first step that fails ends the sequence, and what was started before it is undone in
    // reverse order, so that a failed open does not keep the stream.
    if (!player->SetStreamOpenMode(port, 0) || !player->SetDisplayBuf(port, 6) || !player->StartPlay(port, 0)) {
        player->CloseStream(port);
        return false;
    }
    if (!player->PlaySound(port)) {
        player->StopPlay(port);
        player->CloseStream(port);
        return false;
    }
    return true;
}

bool CDecodePortPool::CloseTalkPort(int port, int factory)
{
    if (!ValidPlayerPort(port))
        return false;
    CPlaySdkInterface* player = TalkPlayer(factory);
    if (!player)
        return false;
    // Each result is stored before they are combined: with the calls inside the && expression, a
    // failed StopSound would skip StopPlay and CloseStream.
    const bool sound = player->StopSound();
    const bool stop = player->StopPlay(port);
    const bool close = player->CloseStream(port);
    return sound && stop && close;
}

bool CDecodePortPool::InputTalkData(int port, int factory, const char* buffer, int length, int dataKind)
{
    if (!ValidPlayerPort(port))
        return false;
    CPlaySdkInterface* player = TalkPlayer(factory);
    return player && player->InputData(port, buffer, length, dataKind);
}

bool CDecodePortPool::OpenAudioRecord(PlayCaptureCallback callback, int32_t bitsPerSample, int32_t sampleRate,
                                      int32_t blockSize, int32_t reserved, void* user, int factory)
{
    CPlaySdkInterface* player = TalkPlayer(factory);
    return player && player->OpenAudioRecord(callback, bitsPerSample, sampleRate, blockSize, reserved, user);
}

bool CDecodePortPool::CloseAudioRecord(int factory)
{
    CPlaySdkInterface* player = TalkPlayer(factory);
    return player && player->CloseAudioRecord();
}

bool CDecodePortPool::StopAllPlayerSound()
{
    bool any = false;
    for (const auto& entry : m_env.catalogue->PlayEntries()) {
        if (CPlaySdkInterface* player = m_env.catalogue->GetPlaySdk(entry.first)) {
            player->StopSound();
            any = true;
        }
    }
    return any;
}

void CDecodePortPool::DecodePasswordCallback(int32_t port, int32_t code, void* user)
{
    if (user)
        static_cast<CDecodePortPool*>(user)->OnDecodePasswordNeeded(port, code);
}

void CDecodePortPool::OnDecodePasswordNeeded(int port, int code)
{
    if (port < 0 || port >= MAX_PORTS)
        return;
    const int64_t now = m_env.nowSeconds();
    {
        std::lock_guard<std::mutex> lock(m_passwordMutex);
        PasswordRequest& last = m_password[port];
        // Only the last code of a port is remembered, and a dropped request does not renew the
        // time. Code 5 at second 100 is reported, at 110 it is dropped (10 < 11), at 111 it is
        // reported again; codes 5, 6, 5 in quick succession are all reported.
        if (last.code == code && now - last.time < PASSWORD_QUIET_SECONDS)
            return;
        last.code = code;
        last.time = now;
    }
    DebugPrint("nErrorCode %d", code);
    LogicMsg msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.SetWord(0, LMSG_DECODE_PASSWORD_NEEDED);
    msg.SetWord(1, LMSG_KIND_NOTIFY);
    msg.SetWord(4, port);
    msg.SetWord(10, code);
    CAppContext::Instance()->PostEvent(msg);
}

int AppendToFile(const char* path, const char* buffer, int length)
{
    if (!path || (!buffer && length > 0) || length < 0)
        return -1;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return -1;
    // A length of 0 needs no buffer and succeeds once the file is open, which creates it if
    // absent. A short write counts as failure.
    if (length > 0 && file.write(buffer, length) != length)
        return -1;
    return 0;
}
