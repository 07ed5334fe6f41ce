// Feeds arbitrary JSON to the typed reading helper the stand-ins and the
// simulator read every peer message with: members of every type where others
// are expected, deep nesting, huge numbers and long texts. Reads go through a
// login answer, a search answer and a name list as the stand-ins read them;
// none may throw, and whatever is read while the reader is still fine must be
// of its range.
#include "standins/simlink/JsonFields.h"

#include <json/reader.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readDevice(const Json::Value& v)
{
    simlink::Reader in;
    simlink::Fields d = in.fields(v, "login answer").object("device");
    const int32_t channels = d.integer("channels", 0, 1024);
    const std::string name = d.text("name", 63);
    const std::string firmware = d.textOr("firmware", 191, "");
    const bool must = d.flagOr("mustChangePassword", false);
    const int64_t when = d.integer64Or("time", 0, int64_t(1) << 40, 7);
    const uint32_t id = d.unsigned32("id", 1, 100);
    (void)must;
    if (in.ok()) {
        check(channels >= 0 && channels <= 1024);
        check(name.size() <= 63 && firmware.size() <= 191);
        check(when >= 0 && when <= (int64_t(1) << 40));
        check(id >= 1 && id <= 100);
        check(in.error().empty());
    } else {
        check(!in.error().empty());
    }
}

void readFiles(const Json::Value& v)
{
    simlink::Reader in;
    simlink::Items files = in.fields(v, "search answer").array("files", 64);
    check(files.size() <= 64);
    for (size_t i = 0; i < files.size() + 1 && in.ok(); ++i) {
        simlink::Fields e = files.object(i);
        const int32_t size = e.integer("size", 0, INT32_MAX);
        const int64_t start = e.integer64("start", 0, INT32_MAX);
        const std::string n = e.text("name", 107);
        if (in.ok())
            check(size >= 0 && start >= 0 && start <= INT32_MAX && n.size() <= 107);
    }
    // One past the end never reads.
    check(!in.ok());
}

void readNames(const Json::Value& v)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(v, "names");
    simlink::Items names = f.array("names", 32);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string t = names.text(i, 64);
        const int32_t k = names.integer(i, -5, 5);
        if (in.ok())
            check(t.size() <= 64 && k >= -5 && k <= 5);
    }
    (void)f.op();
    (void)f.has("names");
    (void)f.isObject();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    b["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    const char* begin = reinterpret_cast<const char*>(data);
    try {
        if (!r->parse(begin, begin + size, &v, &err))
            return 0;
    } catch (const std::exception&) {
        return 0;  // nested past the parser's limit
    }
    readDevice(v);
    readFiles(v);
    readNames(v);
    // The same reads one level down, whatever the value there is.
    if (v.isObject())
        for (const std::string& key : v.getMemberNames()) {
            readDevice(v[key]);
            readFiles(v[key]);
        }
    return 0;
}
