/*
 * Reads typed values out of JSON through views that share one Reader. A view finds a member,
 * checks its type and range, and either hands out the value or records a failure in the Reader and
 * returns a neutral value. Nested views carry a growing path for the failure text, and a failed
 * one stands on a shared null value, so a chain of reads runs on without checks in between. Since
 * only the first failure is kept, the caller can test the Reader once at the end.
 */
#include "standins/simlink/JsonFields.h"

#include <cstring>

namespace simlink {

namespace {

// Failed views keep a pointer to their value, so they need one that outlives them; a static serves
// them all.
const Json::Value& nullValue()
{
    static const Json::Value null;
    return null;
}

const char* typeName(const Json::Value& v)
{
    switch (v.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue: return "an integer";
    case Json::realValue: return "a number";
    case Json::stringValue: return "a text";
    case Json::booleanValue: return "true or false";
    case Json::arrayValue: return "an array";
    case Json::objectValue: return "an object";
    }
    return "something else";
}

// The value as a signed 64-bit integer when it is an integral number that
// fits; the checks come first, so the converter never throws.
bool asInteger(const Json::Value& v, int64_t* out)
{
    // JsonCpp also takes a real without a fraction as integral, so 5.0 passes and 5.5 does not. An
    // unsigned value of 2^63 or more is integral but fails isInt64.
    if (!v.isIntegral() || !v.isInt64())
        return false;
    *out = v.asInt64();
    return true;
}

std::string rangeText(int64_t lo, int64_t hi)
{
    return "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Reads an integer of [lo, hi]; the failure names where it was and what came.
bool readInteger(Reader& r, const Json::Value& v, int64_t lo, int64_t hi, const std::string& where, int64_t* out)
{
    int64_t x = 0;
    if (!asInteger(v, &x) || x < lo || x > hi) {
        // The suffix tells a wrong size from a wrong type: for 0 to 10, the integer 12 ends in
        // "got an integer out of range", while 1.5 ends in "got a number".
        r.fail(where + ": expected " + rangeText(lo, hi) + ", got " + typeName(v)
               + (v.isIntegral() ? " out of range" : ""));
        return false;
    }
    *out = x;
    return true;
}

bool readText(Reader& r, const Json::Value& v, size_t maxBytes, const std::string& where, std::string* out)
{
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString gives pointers into the value itself, so the length counts embedded NULs and
    // nothing is copied before the size is checked.
    if (!v.isString() || !v.getString(&begin, &end)) {
        r.fail(where + ": expected a text, got " + typeName(v));
        return false;
    }
    const size_t n = size_t(end - begin);
    if (n > maxBytes) {
        r.fail(where + ": text longer than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    // An embedded NUL would silently shorten the text for code that treats it as a C string, so it
    // fails the read.
    if (n && std::memchr(begin, 0, n)) {
        r.fail(where + ": text holds a NUL byte");
        return false;
    }
    out->assign(begin, n);
    return true;
}

} // namespace

// ---- Reader -----------------------------------------------------------------

void Reader::fail(const std::string& why)
{
    // ok() means that m_error is empty, so an empty reason must be replaced or the failure would
    // not show. Later failures are often just consequences of the first.
    if (m_error.empty())
        m_error = why.empty() ? std::string("malformed message") : why;
}

Fields Reader::fields(const Json::Value& message, const char* name)
{
    return Fields(*this, message, name ? name : "message");
}

// ---- Fields -----------------------------------------------------------------

Fields::Fields(Reader& reader, const Json::Value& value, std::string path)
    : m_reader(&reader), m_value(&value), m_path(std::move(path))
{
}

const Json::Value* Fields::member(const char* key) const
{
    if (!key || !m_value->isObject())
        return nullptr;
    // find takes the key as a begin and end pair and, unlike the non-const operator[], never adds
    // a missing member.
    const Json::Value* m = m_value->find(key, key + std::strlen(key));
    return m && !m->isNull() ? m : nullptr;
}

std::string Fields::where(const char* key) const
{
    return m_path + "." + (key ? key : "?");
}

bool Fields::has(const char* key) const
{
    return member(key) != nullptr;
}

int32_t Fields::integer(const char* key, int32_t lo, int32_t hi)
{
    // Both bounds are int32_t, so a value that passed them loses nothing in the cast. The 0 of a
    // failed read can lie outside lo to hi.
    return int32_t(integer64(key, lo, hi));
}

int64_t Fields::integer64(const char* key, int64_t lo, int64_t hi)
{
    const Json::Value* m = member(key);
    if (!m) {
        // When the view itself is no object, the text names the view's own path, since blaming the
        // member would hide the real fault.
        m_reader->fail(m_value->isObject() ? where(key) + ": missing" : m_path + ": expected an object, got "
                           + typeName(*m_value));
        return 0;
    }
    int64_t v = 0;
    return readInteger(*m_reader, *m, lo, hi, where(key), &v) ? v : 0;
}

uint32_t Fields::unsigned32(const char* key, uint32_t lo, uint32_t hi)
{
    // The bounds widen to int64_t without loss, so values up to 4294967295 can be read.
    return uint32_t(integer64(key, lo, hi));
}

std::string Fields::text(const char* key, size_t maxBytes)
{
    const Json::Value* m = member(key);
    if (!m) {
        m_reader->fail(m_value->isObject() ? where(key) + ": missing" : m_path + ": expected an object, got "
                           + typeName(*m_value));
        return std::string();
    }
    std::string s;
    return readText(*m_reader, *m, maxBytes, where(key), &s) ? s : std::string();
}

bool Fields::flag(const char* key)
{
    const Json::Value* m = member(key);
    if (!m) {
        m_reader->fail(m_value->isObject() ? where(key) + ": missing" : m_path + ": expected an object, got "
                           + typeName(*m_value));
        return false;
    }
    if (!m->isBool()) {
        m_reader->fail(where(key) + ": expected true or false, got " + typeName(*m));
        return false;
    }
    return m->asBool();
}

Fields Fields::object(const char* key)
{
    const Json::Value* m = member(key);
    if (!m || !m->isObject()) {
        if (!m_value->isObject())
            m_reader->fail(m_path + ": expected an object, got " + typeName(*m_value));
        else
            m_reader->fail(where(key) + (m ? std::string(": expected an object, got ") + typeName(*m)
                                           : std::string(": missing")));
        // Reads through this view fail too, but the Reader already holds a failure and ignores
        // theirs.
        return Fields(*m_reader, nullValue(), where(key));
    }
    return Fields(*m_reader, *m, where(key));
}

Items Fields::array(const char* key, size_t maxItems)
{
    const Json::Value* m = member(key);
    if (!m || !m->isArray()) {
        if (!m_value->isObject())
            m_reader->fail(m_path + ": expected an object, got " + typeName(*m_value));
        else
            m_reader->fail(where(key) + (m ? std::string(": expected an array, got ") + typeName(*m)
                                           : std::string(": missing")));
        return Items(*m_reader, nullValue(), where(key), 0);
    }
    // An array that is too long fails as a whole instead of being cut, and the returned view has
    // size 0.
    if (m->size() > maxItems) {
        m_reader->fail(where(key) + ": more than " + std::to_string(maxItems) + " items");
        return Items(*m_reader, nullValue(), where(key), 0);
    }
    return Items(*m_reader, *m, where(key), maxItems);
}

int32_t Fields::integerOr(const char* key, int32_t lo, int32_t hi, int32_t def)
{
    // The default stands in only for a missing or null member. One that is present but wrong fails
    // the read and gives 0, not def.
    return has(key) ? integer(key, lo, hi) : def;
}

int64_t Fields::integer64Or(const char* key, int64_t lo, int64_t hi, int64_t def)
{
    return has(key) ? integer64(key, lo, hi) : def;
}

std::string Fields::textOr(const char* key, size_t maxBytes, const std::string& def)
{
    return has(key) ? text(key, maxBytes) : def;
}

bool Fields::flagOr(const char* key, bool def)
{
    return has(key) ? flag(key) : def;
}

// Records no failure, so a caller can look at the kind of message without spoiling the Reader.
std::string Fields::op() const
{
    const Json::Value* m = member("op");
    return m && m->isString() ? m->asString() : std::string();
}

// ---- Items ------------------------------------------------------------------

Items::Items(Reader& reader, const Json::Value& value, std::string path, size_t maxItems)
    : m_reader(&reader), m_value(&value), m_path(std::move(path))
{
    // For anything but an array m_size keeps its initial 0, so a loop up to size() does not run on
    // a failed view.
    if (value.isArray())
        m_size = value.size() < maxItems ? size_t(value.size()) : maxItems;
}

std::string Items::where(size_t i) const
{
    return m_path + "[" + std::to_string(i) + "]";
}

const Json::Value* Items::item(size_t i)
{
    // The index is checked against m_size, not the array's own length, so items beyond maxItems
    // count as missing. It also keeps the cast to ArrayIndex within range.
    if (i >= m_size) {
        m_reader->fail(where(i) + ": missing");
        return nullptr;
    }
    const Json::Value& v = (*m_value)[Json::ArrayIndex(i)];
    return &v;
}

Fields Items::object(size_t i)
{
    const Json::Value* v = item(i);
    if (!v || !v->isObject()) {
        // A null v means item() has already recorded the failure; only a wrong type is left to
        // report here.
        if (v)
            m_reader->fail(where(i) + ": expected an object, got " + typeName(*v));
        return Fields(*m_reader, nullValue(), where(i));
    }
    return Fields(*m_reader, *v, where(i));
}

int32_t Items::integer(size_t i, int32_t lo, int32_t hi)
{
    const Json::Value* v = item(i);
    int64_t x = 0;
    // v is tested first because item() gives null past the end, and x is used only after
    // readInteger has set it.
    return v && readInteger(*m_reader, *v, lo, hi, where(i), &x) ? int32_t(x) : 0;
}

std::string Items::text(size_t i, size_t maxBytes)
{
    const Json::Value* v = item(i);
    std::string s;
    return v && readText(*m_reader, *v, maxBytes, where(i), &s) ? s : std::string();
}

} // namespace simlink
