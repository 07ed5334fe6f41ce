#pragma once
// The bad-answer mode of the simulator: a device answers badly on purpose, so
// clients can be tried against what a broken or hostile device sends. A rule
// names what it spoils ("to": a request op such as "login", "record.find" or
// "channel.names"; an event op such as "alarm"; "lan.search" for the LAN
// answers; "live" for the frames of live streams) and how:
//   patch      the answer with "patch" merged into it (wrong types, negative
//              counts, missing members: members of the patch replace those of
//              the answer, objects merge member by member, null removes)
//   cut        the first half of the message, then the connection closes
//              (a datagram: only its first half is sent)
//   oversized  a header that claims a body far over any cap, a few bytes of
//              it, then nothing more on that connection
//   silent     no answer at all (the connection goes on)
//   stall      the header and part of the body, then nothing more on that
//              connection, which stays open
// A rule spoils "times" answers (-1: every one until it is turned off).
// Rules come from the scenario ("badAnswers" of a device) or from the control
// port ("badAnswer"); see README.md.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace devsim {

struct BadAnswerRule {
    std::string to;
    std::string how;     // patch, cut, oversized, silent, stall
    Json::Value patch;   // how == "patch"
    int times = -1;      // answers still to spoil; -1 every one
};

// Reads a rule; false with a text naming the fault. "off" as how is read
// too (it turns rules off, see BadAnswers::apply).
bool parseBadAnswerRule(const Json::Value& v, BadAnswerRule* out, std::string* error);

// The rules of one device. Thread-safe.
class BadAnswers
{
public:
    // Puts the rule in force for its "to" (replacing one there); "off" turns
    // the rule of "to" off, or every rule when "to" is empty.
    void apply(const BadAnswerRule& rule);
    // The rule in force for what, counted as used; false when none.
    bool take(const std::string& what, BadAnswerRule* out);
    // True when some rule is in force (cheap; for the hot paths).
    bool any() const;
    // The rules in force, for the status answer.
    Json::Value describe() const;

private:
    mutable std::mutex m_mu;
    std::map<std::string, BadAnswerRule> m_rules;
    std::atomic<bool> m_any{false};  // written under m_mu
};

// Merges a patch into a value (see the header's "patch").
void applyPatch(Json::Value& target, const Json::Value& patch);

// What goes out instead of a whole message (header and body) for cut,
// oversized and stall; empty for anything else.
std::vector<uint8_t> spoiledBytes(const std::string& how, const std::vector<uint8_t>& message);

} // namespace devsim
