#pragma once
// The backup plan's time sections: TimeSection, one section of a day, and
// WeekSectionTable, six sections for each of the seven weekdays (0 Sunday).
// A section is non-empty when its begin lies before its end; 24:00:00 is the
// end of the day. Plain values, no lock.

#include <cstdint>

struct TimeSection {
    int32_t reserved = 0;   // always 0
    int32_t beginHour = 0;  // 0-23 (24 only for a begin loaded at the end of the day)
    int32_t beginMinute = 0;
    int32_t beginSecond = 0;
    int32_t endHour = 0;    // 0-24; 24 only with minute and second 0
    int32_t endMinute = 0;
    int32_t endSecond = 0;

    int Begin() const { return beginHour * 3600 + beginMinute * 60 + beginSecond; }
    int End() const { return endHour * 3600 + endMinute * 60 + endSecond; }
    bool IsEmpty() const { return Begin() >= End(); }
    // Fills the fields from seconds of the day (86400 is 24:00:00).
    void SetBegin(int seconds)
    {
        beginHour = seconds / 3600;
        beginMinute = (seconds - beginHour * 3600) / 60;
        beginSecond = seconds % 60;
    }
    void SetEnd(int seconds)
    {
        endHour = seconds / 3600;
        endMinute = (seconds - endHour * 3600) / 60;
        endSecond = seconds % 60;
    }
    bool operator==(const TimeSection& o) const
    {
        return reserved == o.reserved && beginHour == o.beginHour && beginMinute == o.beginMinute
            && beginSecond == o.beginSecond && endHour == o.endHour && endMinute == o.endMinute
            && endSecond == o.endSecond;
    }
};
static_assert(sizeof(TimeSection) == 28, "seven 32-bit fields");

constexpr int kWeekDays = 7;
constexpr int kDaySections = 6;

struct WeekSectionTable {
    TimeSection day[kWeekDays][kDaySections];
};
