// Locked reads and writes of the run-time fields of device records, and the
// look-ups by handle and maker.
#include "core/DataManager.h"

// Assign copies the record while the mutex is held; for an unknown id out stays untouched.
bool CDataManager::CopyDevice(int id, DEVICE_INFO& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return false;
    out.Assign(*it->second);
    return true;
}

// The callback changes the live record under the lock. The mutex is recursive, so it may call
// other locked methods here on the same thread.
bool CDataManager::EditDevice(int id, const std::function<void(DEVICE_INFO&)>& edit)
{
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    auto it = m_devices.find(id);
    if (it == m_devices.end())
        return false;
    edit(*it->second);
    return true;
}

// Handle and maker must both match, so equal handles of two makers stay apart; the first match
// wins.
int CDataManager::DeviceIdByLoginHandle(int handle, int maker)
{
    // Records holding handle 0 are never matched.
    if (handle == 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (const auto& entry : m_devices)
        if (entry.second->LoginHandle == handle && entry.second->DevFac == maker)
            return entry.first;
    return -1;
}

int CDataManager::DeviceIdByConfigHandle(int handle, int maker)
{
    if (handle == 0)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_storeMutex);
    for (const auto& entry : m_devices)
        if (entry.second->ConfigHandle == handle && entry.second->DevFac == maker)
            return entry.first;
    return -1;
}
