/*
 * Checks the UTC conversion field by field against fixed moments, starting at the epoch.
 */
#include "frame/platform/local_time.h"

#include <gtest/gtest.h>

namespace mc::frame {
namespace {

TEST(ToUtcTimeTest, GivesTheCalendarFieldsOfUTC) {
  struct Case {
    std::time_t secs;
    // Counted as std::tm counts: years from 1900, months and days of the year from 0, weekdays
    // from Sunday as 0. So 29 February 2000 has year 100, mon 1 and yday 31 + 28 = 59.
    int year, mon, mday, hour, min, sec, wday, yday;
  };
  for (const Case& c : {
           Case{0, 70, 0, 1, 0, 0, 0, 4, 0},
           // A leap day, and the last second of a leap year.
           Case{951782400, 100, 1, 29, 0, 0, 0, 2, 59},
           Case{1609459199, 120, 11, 31, 23, 59, 59, 4, 365},
           Case{1700000000, 123, 10, 14, 22, 13, 20, 2, 317},
       }) {
    const std::tm tm = ToUtcTime(c.secs);
    EXPECT_EQ(tm.tm_year, c.year) << c.secs;
    EXPECT_EQ(tm.tm_mon, c.mon) << c.secs;
    EXPECT_EQ(tm.tm_mday, c.mday) << c.secs;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.secs;
    EXPECT_EQ(tm.tm_min, c.min) << c.secs;
    EXPECT_EQ(tm.tm_sec, c.sec) << c.secs;
    EXPECT_EQ(tm.tm_wday, c.wday) << c.secs;
    EXPECT_EQ(tm.tm_yday, c.yday) << c.secs;
    EXPECT_EQ(tm.tm_isdst, 0) << c.secs;
  }
}

}  // namespace
}  // namespace mc::frame
