#pragma once
// A maker's own section of a device in a scenario ("heron": {...},
// "wren": {...}): present or not, an object, and its members read with
// their ranges. A member that does not read leaves one error naming the
// device, the section and the member.

#include <string>

#include <json/value.h>

namespace devsim {

class MakerSection
{
public:
    // `where` names the device in errors ("devices[2]").
    MakerSection(const Json::Value& device, const char* maker, std::string* error, const std::string& where);

    // The section is there: an object, or not (error told, ok() false).
    bool present() const { return m_present; }
    bool ok() const { return m_ok; }
    const Json::Value& value() const { return *m_value; }

    // Reads an absent member as "leave out as it is".
    bool readInt(const char* key, int& out, int lo, int hi);
    bool readBool(const char* key, bool& out);
    bool readText(const char* key, std::string& out, size_t maxBytes);

private:
    bool fail(const std::string& what);

    const Json::Value* m_value;
    std::string m_maker;
    std::string* m_error;
    std::string m_where;
    bool m_present = false;
    bool m_ok = true;
};

} // namespace devsim
