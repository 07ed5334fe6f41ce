/*
 * Holds the rules that make one device answer badly and produces the spoiled output. A rule is
 * parsed from JSON, put in force by apply(), and used up by take() as messages go out. The sender
 * then either merges the rule's patch into its JSON with applyPatch() or replaces the encoded
 * message with spoiledBytes(). One mutex guards the rule map, and an atomic flag mirrors whether
 * the map is empty, so senders can ask without locking.
 */
#include "standins/devsim/BadAnswers.h"

#include "standins/simlink/JsonFields.h"
#include "standins/simlink/SimProtocol.h"

#include <algorithm>

namespace devsim {

namespace {
const char* const kWays[] = {"patch", "cut", "oversized", "silent", "stall", "off"};
}

bool parseBadAnswerRule(const Json::Value& v, BadAnswerRule* out, std::string* error)
{
    simlink::Reader in;
    simlink::Fields f = in.fields(v, "badAnswer");
    BadAnswerRule r;
    r.to = f.textOr("to", 64, "");
    r.how = f.text("how", 16);
    r.times = f.integerOr("times", -1, 1000000, -1);
    if (in.ok() && std::find(std::begin(kWays), std::end(kWays), r.how) == std::end(kWays))
        in.fail("badAnswer.how: one of patch, cut, oversized, silent, stall, off");
    // Only "off" may leave "to" empty, because there it means every rule.
    if (in.ok() && r.how != "off" && r.to.empty())
        in.fail("badAnswer.to: missing");
    if (in.ok() && r.how == "patch") {
        f.object("patch");
        if (in.ok())
            r.patch = v["patch"];
    }
    if (!in.ok()) {
        if (error)
            *error = in.error();
        return false;
    }
    *out = r;
    return true;
}

void BadAnswers::apply(const BadAnswerRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mu);
    if (rule.how == "off") {
        if (rule.to.empty())
            m_rules.clear();
        else
            m_rules.erase(rule.to);
    } else if (rule.times != 0) {
        // A rule with times 0 stores nothing and leaves a rule already there in force.
        m_rules[rule.to] = rule;
    }
    m_any = !m_rules.empty();
}

bool BadAnswers::take(const std::string& what, BadAnswerRule* out)
{
    std::lock_guard<std::mutex> lock(m_mu);
    auto it = m_rules.find(what);
    if (it == m_rules.end())
        return false;
    *out = it->second;
    // With times 2 the first take leaves 1 and the second erases the rule; -1 is never counted
    // down.
    if (it->second.times > 0 && --it->second.times == 0)
        m_rules.erase(it);
    m_any = !m_rules.empty();
    return true;
}

bool BadAnswers::any() const
{
    return m_any;
}

Json::Value BadAnswers::describe() const
{
    std::lock_guard<std::mutex> lock(m_mu);
    Json::Value out(Json::arrayValue);
    for (const auto& kv : m_rules) {
        Json::Value r;
        r["to"] = kv.second.to;
        r["how"] = kv.second.how;
        r["times"] = kv.second.times;
        out.append(r);
    }
    return out;
}

void applyPatch(Json::Value& target, const Json::Value& patch)
{
    if (!patch.isObject() || !target.isObject()) {
        target = patch;
        return;
    }
    for (const std::string& key : patch.getMemberNames()) {
        const Json::Value& p = patch[key];
        if (p.isNull()) {
            target.removeMember(key);
        } else if (p.isObject() && target.isMember(key) && target[key].isObject()) {
            applyPatch(target[key], p);
        } else {
            // An object patched onto a member that is absent or no object is stored whole, nulls
            // inside it included.
            target[key] = p;
        }
    }
}

std::vector<uint8_t> spoiledBytes(const std::string& how, const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> out;
    if (message.size() < simlink::kHeaderSize)
        return out;
    const size_t body = message.size() - simlink::kHeaderSize;
    if (how == "cut" || how == "stall") {
        // The header and about half of the body: the message never completes.
        out.assign(message.begin(), message.begin() + std::ptrdiff_t(simlink::kHeaderSize + body / 2));
    } else if (how == "oversized") {
        // A 100-byte body keeps 16 bytes, a 5-byte body all 5.
        const size_t keep = std::min<size_t>(body, 16);
        out.assign(message.begin(), message.begin() + std::ptrdiff_t(simlink::kHeaderSize + keep));
        const uint32_t claimed = 0x7FFFFFF0u;
        // The length goes in low byte first: F0 FF FF 7F.
        out[4] = uint8_t(claimed);
        out[5] = uint8_t(claimed >> 8);
        out[6] = uint8_t(claimed >> 16);
        out[7] = uint8_t(claimed >> 24);
    }
    return out;
}

} // namespace devsim
