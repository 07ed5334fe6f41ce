/*
 * Reads range-checked members from one maker's object inside a device's JSON. The constructor
 * settles whether the section is there and is an object. The read methods leave the output as it
 * was for an absent member and send a bad one through fail(), after which ok() stays false.
 */
#include "standins/devsim/MakerSetup.h"

namespace devsim {

// Keeps pointers into the device's JSON and to the error text, so both must outlive this object.
MakerSection::MakerSection(const Json::Value& device, const char* maker, std::string* error, const std::string& where)
    : m_value(&Json::Value::nullSingleton()), m_maker(maker), m_error(error), m_where(where)
{
    if (!device.isObject() || !device.isMember(maker))
        return;
    m_value = &device[maker];
    if (!m_value->isObject()) {
        if (m_error)
            *m_error = m_where + "." + m_maker + " must be an object";
        m_ok = false;
        return;
    }
    m_present = true;
}

bool MakerSection::fail(const std::string& what)
{
    if (m_error)
        *m_error = m_where + "." + m_maker + ": " + what;
    m_ok = false;
    return false;
}

bool MakerSection::readInt(const char* key, int& out, int lo, int hi)
{
    // A section of the wrong type has m_ok false, so reading from it fails instead of passing as
    // an absent member.
    if (!m_present || !m_value->isMember(key))
        return m_ok;
    const Json::Value& v = (*m_value)[key];
    if (!v.isInt() || v.asInt() < lo || v.asInt() > hi)
        return fail(std::string("\"") + key + "\" must be an integer from " + std::to_string(lo) + " to "
                    + std::to_string(hi));
    out = v.asInt();
    return true;
}

bool MakerSection::readBool(const char* key, bool& out)
{
    if (!m_present || !m_value->isMember(key))
        return m_ok;
    const Json::Value& v = (*m_value)[key];
    if (!v.isBool())
        return fail(std::string("\"") + key + "\" must be true or false");
    out = v.asBool();
    return true;
}

bool MakerSection::readText(const char* key, std::string& out, size_t maxBytes)
{
    if (!m_present || !m_value->isMember(key))
        return m_ok;
    const Json::Value& v = (*m_value)[key];
    if (!v.isString() || v.asString().size() > maxBytes)
        return fail(std::string("\"") + key + "\" must be a text of at most " + std::to_string(maxBytes) + " bytes");
    out = v.asString();
    return true;
}

} // namespace devsim
