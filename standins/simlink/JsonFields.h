#pragma once
// Typed reading of JSON messages that come from a peer (replies, events,
// requests, LAN datagrams). Every member is checked for its type and range
// before it is taken; a member that is missing where it is required, of the
// wrong type or out of range fails the read, and the first failure is kept as
// a text that names the member ("device.channels: expected an integer from 0
// to 1024"). Nothing here throws: the library's own converters, which throw on
// a wrong type, are reached only once the type is known to fit.
//
// Usage: one Reader per message; views (Fields, Items) read through it and
// record their failures in it; check ok() once all values are read, and use
// none of them when it is false. A view points into the message: the message
// outlives its views.
//
//     simlink::Reader in;
//     simlink::Fields dev = in.fields(reply).object("device");
//     const int32_t channels = dev.integer("channels", 0, 1024);
//     const std::string name = dev.textOr("name", 63, "");
//     if (!in.ok()) { ... fail the call with in.error() ... }

#include <cstddef>
#include <cstdint>
#include <string>

#include <json/value.h>

namespace simlink {

class Fields;
class Items;

class Reader
{
public:
    // The longest text a member may hold unless the caller says otherwise.
    enum : size_t { kMaxText = 4096 };

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool ok() const { return m_error.empty(); }
    // The first failure, empty while none.
    const std::string& error() const { return m_error; }
    // Records a failure found by the caller's own check (the first one stays).
    void fail(const std::string& why);

    // A view of a message (or of any value: one that is not an object makes
    // every required read through it fail).
    Fields fields(const Json::Value& message, const char* name = "message");

private:
    std::string m_error;
};

// A view of one JSON object read through a Reader.
class Fields
{
public:
    Fields(Reader& reader, const Json::Value& value, std::string path);

    // The object itself was present and is an object.
    bool isObject() const { return m_value->isObject(); }
    // The member is present and not null.
    bool has(const char* key) const;

    // Required members: missing, null, of another type or out of range fails
    // the read and gives 0, false or an empty text.
    int32_t integer(const char* key, int32_t lo, int32_t hi);
    int64_t integer64(const char* key, int64_t lo, int64_t hi);
    uint32_t unsigned32(const char* key, uint32_t lo, uint32_t hi);
    std::string text(const char* key, size_t maxBytes = Reader::kMaxText);
    bool flag(const char* key);
    Fields object(const char* key);
    Items array(const char* key, size_t maxItems);

    // Optional members: missing or null gives the default; present with
    // another type or out of range fails the read as above.
    int32_t integerOr(const char* key, int32_t lo, int32_t hi, int32_t def);
    int64_t integer64Or(const char* key, int64_t lo, int64_t hi, int64_t def);
    std::string textOr(const char* key, size_t maxBytes, const std::string& def);
    bool flagOr(const char* key, bool def);

    // The text of "op" (every message has one): empty when it is missing or
    // not a text.
    std::string op() const;

    const std::string& path() const { return m_path; }
    Reader& reader() const { return *m_reader; }

private:
    friend class Items;
    const Json::Value* member(const char* key) const;  // null when missing, null-valued or no object
    std::string where(const char* key) const;

    Reader* m_reader;
    const Json::Value* m_value;
    std::string m_path;
};

// A view of one JSON array read through a Reader.
class Items
{
public:
    Items(Reader& reader, const Json::Value& value, std::string path, size_t maxItems);

    // The number of items that may be read (0 when it is no array or failed).
    size_t size() const { return m_size; }
    // Item i as an object, an integer or a text; the same failure rules as
    // the required members of Fields.
    Fields object(size_t i);
    int32_t integer(size_t i, int32_t lo, int32_t hi);
    std::string text(size_t i, size_t maxBytes = Reader::kMaxText);

private:
    const Json::Value* item(size_t i);
    std::string where(size_t i) const;

    Reader* m_reader;
    const Json::Value* m_value;
    std::string m_path;
    size_t m_size = 0;
};

} // namespace simlink
