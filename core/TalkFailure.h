#pragma once
// Why talk with a device did not start: word 5 (LW_TALK_REASON) of an answer
// to 352 (start talk, logic/DevTalkMdl.h) whose result is not 0. The result
// keeps its meaning (-1 the device is not held, -2 a talk runs, -3 the start
// failed); the reason tells the operator why. Word 5 of the request is not
// used, so the answer, a copy of the request's words, has room for it; 0
// there gives no reason.

enum { LW_TALK_REASON = 5 };

enum TalkStartFailure {
    TALK_FAIL_NONE = 0,
    TALK_FAIL_NO_DEVICE = 1,      // the data store does not hold the device (-1)
    TALK_FAIL_BUSY = 2,           // a talk session already runs (-2)
    TALK_FAIL_OFFLINE = 3,        // the device is not online (-3)
    TALK_FAIL_NO_ADAPTER = 4,     // no adapter for the device's maker (-3)
    TALK_FAIL_NO_FORMAT = 5,      // the device offers no talk audio format (-3)
    TALK_FAIL_CAPTURE = 6,        // no microphone or sound input could be opened (-3)
    TALK_FAIL_RECEIVE_PORT = 7,   // the port that plays the device's sound did not open (-3)
    TALK_FAIL_REFUSED = 8         // the device refused the talk (-3)
};
